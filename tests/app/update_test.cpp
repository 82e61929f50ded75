#include <fstream>
#include <thread>

#include "app_fixture.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/settings.h"
#include "update_host.h"

namespace quorvel::app {

namespace fs = std::filesystem;
using quorvel::testing::FakeInstaller;
using quorvel::testing::UpdateHost;

class UpdateTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        support::mutable_settings().version = "2.50";
        support::mutable_settings().update_feed = host.feed_url();
    }
    void TearDown() override {
        AppTest::TearDown();
        support::reset_settings();
    }
    // Publishes version 2.51 with an image holding a bundle signed by `team`.
    void publish(const std::string& team = "QRVL123456",
                 const quorvel::testing::BundleNames& names = {}) {
        fs::path top = fakes.root() / "image";
        fs::create_directories(top);
        quorvel::testing::make_bundle(top, team, "new", names);
        quorvel::testing::Served image;
        image.body = quorvel::testing::make_image(top);
        host.serve("/downloads/Quorvel-2.51.dmg", image);
        host.set_feed(R"({"version": "2.51", "url": ")" + host.url("/downloads/Quorvel-2.51.dmg") +
                      R"("})");
    }
    // Runs the main queue until the predicate holds (workers post back in real time).
    template <class F>
    void until(F done) {
        ASSERT_TRUE(run_until(done, std::chrono::seconds(10)))
            << "error.log: "
            << support::read_file(support::app_support_dir() / "error.log").value_or("")
            << "\nupdater.log: "
            << support::read_file(support::app_support_dir() / "updater.log").value_or("");
    }
    std::string alert_text(size_t i = 0) { return backend->alerts().at(i).informative_text; }

    // The same team as publish() uses by default, so a test gets a failing installation by
    // publishing under another one.
    FakeInstaller fakes{"QRVL123456"};
    UpdateHost host;
};

TEST_F(UpdateTest, ManualCheckFindsInstallsAndEnds) {
    publish();
    quorvel::testing::make_bundle(fakes.install_path().parent_path(), "QRVL123456", "old");
    auto& d = start();
    ASSERT_TRUE(item().image()->is_template());
    d.callbacks().check_updates();
    until([&] { return !backend->alerts().empty(); });
    // The find was applied before the alert: the update image and the pending update are there.
    EXPECT_EQ(backend->alerts()[0].message_text, "Quorvel");
    EXPECT_EQ(alert_text(),
              "Version 2.51 is available. It will download and install automatically.");
    EXPECT_FALSE(item().image()->is_template());
    ASSERT_TRUE(d.state().pending_update);
    EXPECT_EQ(d.state().update_value(), "v2.51 available");
    EXPECT_TRUE(d.updates().is_auto_updating());

    until([&] { return d.state().update_status == "Update installed. Relaunching\u2026"; });
    EXPECT_FALSE(backend->application().terminated());
    // The worker waits one second of the clock before it ends the application.
    auto& a = backend->application();
    for (int s = 1; s < 200 && !a.terminated(); ++s) {
        at(s * 0.5);
        a.wait_for_post(std::chrono::milliseconds(10));
        a.run_pending();
    }
    EXPECT_TRUE(a.terminated());
    std::ifstream marker(fakes.install_path() / "Contents" / "MacOS" / "Quorvel");
    std::string installed((std::istreambuf_iterator<char>(marker)),
                          std::istreambuf_iterator<char>());
    EXPECT_EQ(installed, "new");
}

TEST_F(UpdateTest, FailedInstallationEndsWithItsText) {
    publish("SOMEONEELSE");
    auto& d = start();
    d.callbacks().check_updates();
    // Both are awaited together: the text must be there and the updater must no longer count as
    // busy.
    until([&] {
        return !d.updates().is_auto_updating() &&
               d.state().update_status == "Update failed \u2014 see updater.log";
    });
    EXPECT_FALSE(backend->application().terminated());
}

TEST_F(UpdateTest, AnotherTeamsBundleNamedLikeOurTeamIsNotInstalled) {
    publish("SOMEONEELSE", {"QuorvelTeamIdentifier=QRVL123456", ""});
    quorvel::testing::make_bundle(fakes.install_path().parent_path(), "QRVL123456", "old");
    auto& d = start();
    d.callbacks().check_updates();
    until([&] {
        return !d.updates().is_auto_updating() &&
               d.state().update_status == "Update failed \u2014 see updater.log";
    });
    EXPECT_FALSE(backend->application().terminated());
    auto log = support::read_file(support::app_support_dir() / "updater.log").value_or("");
    EXPECT_NE(log.find("verify: team_ok=False gate_rc=0 gate_ok=True"), std::string::npos) << log;
    EXPECT_EQ(support::read_file(fakes.install_path() / "Contents" / "MacOS" / "Quorvel"), "old");
}

TEST_F(UpdateTest, ManualCheckAnswers) {
    struct Case {
        std::string version, feed_body;
        int status;
        std::string text;
    } cases[] = {
        {"2.51", R"({"version": "2.51", "url": "https://h/x.dmg"})", 200,
         "You're on the latest version (v2.51)."},
        {"dev", R"({"version": "9.0", "url": "https://h/x.dmg"})", 200,
         "You're on the latest version (vdev)."},
        {"2.50", "down", 503,
         "Couldn't reach the update server, so there's no way to tell whether 2.50 is current.\n\n"
         "HTTPError: HTTP Error 503: Service Unavailable"},
    };
    auto& d = start();
    size_t n = 0;
    for (auto& c : cases) {
        support::mutable_settings().version = c.version;
        d.state().version = c.version;
        host.set_feed(c.feed_body, c.status);
        d.callbacks().check_updates();
        until([&] { return backend->alerts().size() == n + 1; });
        EXPECT_EQ(alert_text(n++), c.text);
    }
    EXPECT_FALSE(d.state().pending_update);
    EXPECT_FALSE(d.state().update_status);
    EXPECT_TRUE(item().image()->is_template());

    support::mutable_settings().update_feed = "";
    d.callbacks().check_updates();
    until([&] { return backend->alerts().size() == n + 1; });
    EXPECT_EQ(alert_text(n),
              "This copy of Quorvel (2.50) is kept up to date by your system's package manager, "
              "so it doesn't check for updates itself.");
    // Run from a build tree, no package manager brings it either.
    d.state().login_item_is_build = true;
    d.callbacks().check_updates();
    until([&] { return backend->alerts().size() == n + 2; });
    EXPECT_EQ(alert_text(n + 1),
              "This build of Quorvel (2.50) has no update feed, so it doesn't check for updates: "
              "a new version comes with a new build.");
}

TEST_F(UpdateTest, SilentChecksRunOnTheirScheduleAndClearAnOldFind) {
    // The feed offers the version already running, so a check finds nothing newer.
    host.set_feed(R"({"version": "2.50", "url": "https://h/x.dmg"})");
    // The same schedule on a running clock, shortened: first check after 2 s, then every 2 s.
    support::start_clock_at(T0);
    // The delays have to be in the options before the delegate is built, so this test does not use
    // start().
    AppOptions o;
    o.calendars = calendars::CalendarList{};
    o.update_first_delay = 2;
    o.update_interval = 2;
    delegate = std::make_unique<AppDelegate>(*backend, o);
    auto& d = *delegate;
    d.applicationDidFinishLaunching();
    d.state().pending_update = updater::UpdateInfo{"2.49", "https://h/old.dmg", ""};
    d.state().update_status = "Update failed \u2014 see updater.log";
    // A quarter of the first delay passes without a request: launching alone must not trigger a
    // check.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(host.requests(UpdateHost::FEED_PATH), 0);
    until([&] { return !d.state().pending_update; });
    EXPECT_EQ(host.requests(UpdateHost::FEED_PATH), 1);
    EXPECT_EQ(d.state().update_value(), "Up to date");
    // A silent check that finds nothing drops the old find but leaves the failure text for the
    // user to see.
    EXPECT_EQ(d.state().update_status, "Update failed \u2014 see updater.log");
    until([&] { return host.requests(UpdateHost::FEED_PATH) == 2; });
    // Two seconds to the first check and two more to the second make at least four.
    EXPECT_GE(support::now() - T0, std::chrono::seconds(4));
}

}  // namespace quorvel::app
