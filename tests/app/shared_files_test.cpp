// The running app and the files it shares with other processes: a list that cannot be read
// is shown as the refresh's failure and is never saved over, and what another process
// changes reaches the app, its refresh and the settings view as soon as the kernel reports it.
#include <gmock/gmock.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>

#include "app_fixture.h"
#include "google_auth/token_store.h"
#include "platform/text_field.h"

namespace quorvel::app {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Not;

class SharedFilesTest : public AppTest {
  protected:
    // The app as the desktop starts it: the list from the file, watched. Each fetch is
    // counted and gives one meeting per enabled calendar, named after it.
    AppDelegate& start_from_file() {
        AppOptions o;
        o.start_loops = false;
        o.fetch = [this](const calendars::CalendarList& list) {
            std::lock_guard hold(fetch_gate);
            ++fetches;
            std::vector<calendar_data::Event> events;
            for (const auto& c : list)
                if (c.enabled()) events.push_back(meeting(c.name(), 3600));
            return calendar_data::FetchResult{events, {}};
        };
        delegate = std::make_unique<AppDelegate>(*backend, o);
        delegate->applicationDidFinishLaunching();
        settle();
        return *delegate;
    }
    quorvel::testing::CommandResult quorvel(const std::vector<std::string>& args) {
        auto r = quorvel::testing::run_quorvel(
            args, {"HOME=" + home.path().string(), "XDG_CONFIG_HOME="});
        EXPECT_EQ(r.status, 0) << r.err;
        return r;
    }
    // The watch's look at what was just written, and the refresh it started. No clock moves:
    // the kernel's report of the write is what brings the look.
    void watch_look(bool then_settle = true) {
        auto& a = backend->application();
        const int before = looks_seen;
        for (int i = 0; i < 250 && delegate->files_watch()->looks() == before; ++i) {
            a.wait_for_post(std::chrono::milliseconds(20));
            a.run_pending();
        }
        looks_seen = delegate->files_watch()->looks();
        ASSERT_GT(looks_seen, before) << "the write went unnoticed";
        if (then_settle) settle();
    }
    std::vector<std::string> texts_shown() {
        std::vector<std::string> out;
        std::function<void(platform::View&)> walk = [&](platform::View& v) {
            if (auto* tf = dynamic_cast<platform::TextField*>(&v); tf && !tf->is_editable())
                out.push_back(tf->displayed_text());
            for (auto& child : v.subviews()) walk(*child);
        };
        walk(*delegate->controller().view());
        return out;
    }
    std::string unreadable_line(const std::string& reason) const {
        return "can't read the calendar list " + (home.app_dir() / "config.json").string() + ": " +
               reason + " (left as it is)";
    }
    std::atomic<int> fetches{0};
    int looks_seen = 0;
    // Held by a test, it keeps a fetch running.
    std::mutex fetch_gate;
};

TEST_F(SharedFilesTest, UnreadableListIsReportedAndEditsAreRefusedWithAnAlert) {
    const std::string damaged =
        R"({"calendars": [{"kind": "ics", "url": "https://a/b.ics", "name": 7}]})";
    home.write_app_file("config.json", damaged);
    auto& d = start_from_file();
    const std::string why = unreadable_line("calendar 1 has a \"name\" that is not a text");
    EXPECT_EQ(d.state().calendars_error, why);
    EXPECT_EQ(d.state().error, why);
    EXPECT_EQ(item().title(), " \u26a0");
    EXPECT_EQ(d.refresh_cycle().title_phase(), TitlePhase::Error);
    // Not a new user's empty list: no setup guide.
    EXPECT_TRUE(backend->system().opened().empty());

    d.state().draft["url"] = "https://example.com/new.ics";
    d.callbacks().commit_add("");
    d.callbacks().toggle_calendar(std::string("x"), false);
    d.callbacks().remove_calendar(std::string("x"));
    ASSERT_EQ(backend->alerts().size(), 3u);
    for (const auto& a : backend->alerts()) {
        EXPECT_EQ(a.message_text, "Couldn't change your calendars");
        EXPECT_EQ(a.informative_text, "C" + why.substr(1));
    }
    // The draft stays for another try; the file is as it was, and nothing made a backup.
    EXPECT_EQ(d.state().draft["url"], "https://example.com/new.ics");
    EXPECT_EQ(home.read_app_file("config.json"), damaged);
    EXPECT_FALSE(fs::exists(home.app_dir() / "config.json.bak"));

    // Mended elsewhere: the next look reads it, and the failure goes.
    home.write_app_file("config.json", R"({"calendars": []})");
    watch_look();
    EXPECT_EQ(d.state().calendars_error, std::nullopt);
    EXPECT_EQ(d.state().error, std::nullopt);
}

TEST_F(SharedFilesTest, ChangesByAnotherProcessReachTheAppAndTheSettingsView) {
    auto& d = start_from_file();
    ASSERT_EQ(fetches, 1);
    EXPECT_EQ(backend->system().opened().size(), 1u) << "the setup guide, for an empty list";
    d.popover().toggle();
    d.popover().show_view(views::PopoverView::Settings);
    backend->application().advance(60);
    EXPECT_EQ(fetches, 1) << "nothing changed, nothing fetched";

    quorvel({"calendars", "add", "https://example.com/team.ics", "--name", "Team"});
    watch_look();
    ASSERT_EQ(d.state().calendars.size(), 1u);
    EXPECT_EQ(fetches, 2);
    ASSERT_EQ(d.state().events.size(), 1u);
    EXPECT_EQ(d.state().events[0].summary, "Team");
    EXPECT_THAT(texts_shown(), Contains("Team"));

    // The app's own edit is no news to it: its watch looks, and fetches nothing more.
    d.callbacks().toggle_calendar(d.state().calendars[0].id(), false);
    settle();
    EXPECT_EQ(fetches, 3);
    watch_look();
    EXPECT_EQ(fetches, 3);

    // A change while a fetch runs is fetched again once that one is applied.
    {
        std::unique_lock hold(fetch_gate);
        d.refresh_cycle().refresh();
        quorvel({"calendars", "rename", d.state().calendars[0].id(), "Renamed"});
        quorvel({"calendars", "enable", d.state().calendars[0].id()});
        watch_look(false);
        EXPECT_TRUE(d.refresh_cycle().is_fetching());
        EXPECT_EQ(d.state().calendars[0].name(), "Renamed");
    }
    settle();
    EXPECT_EQ(fetches, 5);
    ASSERT_EQ(d.state().events.size(), 1u);
    EXPECT_EQ(d.state().events[0].summary, "Renamed");
    EXPECT_THAT(texts_shown(), Contains("Renamed"));

    // Broken elsewhere: the last good list stays in use, and the refresh reports why.
    home.write_app_file("config.json", "{broken");
    watch_look();
    EXPECT_EQ(d.state().calendars.size(), 1u);
    EXPECT_EQ(d.state().error, unreadable_line("not valid JSON (at byte 2)"));
    EXPECT_EQ(d.state().events.size(), 1u) << "the last meetings stay shown";
}

TEST_F(SharedFilesTest, SignInOrOutElsewhereRefreshesAndTokenRefreshesDoNot) {
    // Without a refresh token, a sign-out asks nothing of the network.
    google_auth::store_account("ann@example.com", google_auth::TokenEntry::make("a1", "", 1));
    auto& d = start_from_file();
    const int before = fetches;
    // A new access token for the same grant changes nothing that is read.
    google_auth::store_account("ann@example.com", google_auth::TokenEntry::make("a2", "", 2));
    watch_look();
    EXPECT_EQ(fetches, before);
    quorvel({"accounts", "sign-out", "ann@example.com"});
    watch_look();
    EXPECT_EQ(fetches, before + 1);
    EXPECT_FALSE(d.refresh_cycle().is_fetching());
}

}  // namespace
}  // namespace quorvel::app
