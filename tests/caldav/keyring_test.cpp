// A CalDAV account through the real program, with the real GNOME Keyring as the Secret Service
// on a session bus of the test's own: adding, listing, reading, refreshing, signing out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "app/app_fixture.h"
#include "calendar_data/caldav.h"
#include "calendars/calendars.h"
#include "feed_server.h"
#include "servers.h"
#include "support/clock.h"
#include "support/instant.h"
#include "support/process.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;
namespace caldav = calendar_data::caldav;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* BUS_FLAG = "QUORVEL_CALDAV_OWN_BUS";
const std::string NOW = "2027-03-03T08:00:00+01:00";
const std::string RADICALE_PW = "pw-radicale-7f3a9c";

// Runs the scenario `name` of this program again inside dbus-run-session.
void in_own_bus(const char* name, const std::function<void()>& run) {
    if (std::getenv(BUS_FLAG)) return run();
    fs::path self = fs::read_symlink("/proc/self/exe");
    auto r = support::run_program(
        {"timeout", "-k", "5", "240", "env", std::string(BUS_FLAG) + "=1", "dbus-run-session", "--",
         self.string(), std::string("--gtest_filter=") + name},
        250s);
    std::cout << r.out << r.err << std::endl;
    ASSERT_FALSE(r.timed_out);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_THAT(r.out, HasSubstr("[  PASSED  ] 1 test")) << "the scenario did not run";
}

struct Outcome {
    int status;
    std::string out, err;
};

// Every output of the program, to look for passwords in afterwards.
std::string g_outputs;

Outcome quorvel(const std::vector<std::string>& args, const std::optional<std::string>& input = {},
                const std::vector<std::string>& env = {}) {
    std::vector<std::string> argv = {"/usr/bin/env"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(QUORVEL_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = support::run_program(argv, 60s, input);
    g_outputs += r.out + r.err;
    return {r.exit_code, r.out, r.err};
}

const std::string EXTRA_MEETING =
    "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//Test//EN\nBEGIN:VEVENT\nUID:late@example.com\n"
    "DTSTAMP:20270101T000000Z\nDTSTART:20270303T160000Z\nDTEND:20270303T170000Z\n"
    "SUMMARY:Added later\nEND:VEVENT\nEND:VCALENDAR\n";

// The events of a JSON listing without what names their calendar.
std::vector<support::ordered_json> meetings_of(const std::string& json_lines) {
    std::vector<support::ordered_json> out;
    std::stringstream in(json_lines);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        auto j = support::ordered_json::parse(line);
        for (const char* key : {"id", "calendar_id", "calendar_name", "color"}) j.erase(key);
        out.push_back(j);
    }
    return out;
}

bool any_file_holds(const fs::path& dir, const std::string& secret) {
    if (!fs::exists(dir)) return false;
    for (const auto& f : fs::recursive_directory_iterator(dir))
        if (f.is_regular_file() && read_file(f.path()).find(secret) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> event_summaries(const std::vector<calendar_data::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.summary);
    return out;
}

void start_keyring() {
    auto r = support::run_program({"gnome-keyring-daemon", "--unlock", "--components=secrets"}, 30s,
                                  std::string("keyring-pw"));
    ASSERT_EQ(r.exit_code, 0) << r.err;
}

TEST(CaldavKeyring, AnAccountFromTheCommandLineToItsMeetings) {
    in_own_bus("CaldavKeyring.AnAccountFromTheCommandLineToItsMeetings", [] {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        TempHome home;
        start_keyring();
        Radicale server({{"alice", RADICALE_PW}});
        server.make_calendar("alice", RADICALE_PW, "/alice/work/", "Work", "#C79BFFFF");
        server.put("alice", RADICALE_PW, "/alice/work/sync.ics", resources()[0]);
        const std::string account = "alice@" + server.url("/");

        // The password comes from a terminal, or from standard input when asked.
        Outcome no_tty =
            quorvel({"accounts", "add-caldav", server.url("/"), "--user", "alice"}, RADICALE_PW);
        EXPECT_EQ(no_tty.status, 2);
        EXPECT_THAT(no_tty.err, HasSubstr("--password-stdin"));

        // A wrong password stores nothing.
        Outcome wrong = quorvel(
            {"accounts", "add-caldav", server.url("/"), "--user", "alice", "--password-stdin"},
            std::string("not-it\n"));
        EXPECT_EQ(wrong.status, 1);
        EXPECT_EQ(wrong.err, "quorvel: The server refused the user name or password\n");
        EXPECT_TRUE(caldav::stored_accounts().empty());

        Outcome added = quorvel(
            {"accounts", "add-caldav", server.url("/"), "--user", "alice", "--password-stdin"},
            RADICALE_PW + "\n");
        ASSERT_EQ(added.status, 0) << added.err;
        EXPECT_EQ(added.out,
                  "Added " + account + "\n" + server.url("/alice/work/") + "\tWork\t#C79BFF\n");
        EXPECT_EQ(caldav::lookup_password(server.url("/"), "alice"), RADICALE_PW);

        Outcome listed = quorvel({"accounts"});
        EXPECT_EQ(listed.out, account + "\tCalDAV\n");

        Outcome cal = quorvel({"calendars", "add-caldav", account, "/alice/work/"});
        ASSERT_EQ(cal.status, 0) << cal.err;
        auto list = calendars::load();
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].kind_text(), "caldav");
        EXPECT_EQ(list[0].name(), "Work");
        EXPECT_EQ(list[0].color(), "#C79BFF");
        EXPECT_EQ(list[0].text("href"), server.url("/alice/work/"));
        EXPECT_EQ(cal.out, list[0].id() + "\tWork\n");

        Outcome events = quorvel({"events", "--now", NOW});
        EXPECT_EQ(events.status, 0) << events.err;
        EXPECT_THAT(events.out, HasSubstr("09:00 – 09:30  Team sync  [Work]"));

        // A meeting added on the server is there at the next refresh.
        support::fix_clock(support::parse_iso(NOW)->utc);
        EXPECT_THAT(event_summaries(caldav::fetch_caldav(list[0])),
                    Not(::testing::Contains("Added later")));
        server.put("alice", RADICALE_PW, "/alice/work/late.ics", EXTRA_MEETING);
        EXPECT_THAT(event_summaries(caldav::fetch_caldav(list[0])),
                    ::testing::Contains("Added later"));

        // Signing out takes the password out of the keyring; the calendar then says why it
        // reads nothing.
        Outcome out = quorvel({"accounts", "sign-out", account});
        EXPECT_EQ(out.status, 0) << out.err;
        EXPECT_EQ(caldav::lookup_password(server.url("/"), "alice"), std::nullopt);
        Outcome after = quorvel({"events", "--now", NOW});
        EXPECT_EQ(after.status, 1);
        EXPECT_EQ(after.err, "Work: the keyring holds no password for alice\n");
        EXPECT_EQ(quorvel({"accounts", "sign-out", account}).status, 2);

        EXPECT_FALSE(any_file_holds(home.app_dir(), RADICALE_PW));
        EXPECT_THAT(g_outputs, Not(HasSubstr(RADICALE_PW)));
        support::reset_clock();
    });
}

TEST(CaldavKeyring, AnUnchangedCollectionIsNotFetchedAgain) {
    in_own_bus("CaldavKeyring.AnUnchangedCollectionIsNotFetchedAgain", [] {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        TempHome home;
        start_keyring();
        FakeCaldav server("dav");
        std::string all;
        for (const auto& r : resources()) all += (all.empty() ? "" : "----\n") + r;
        server.set_calendar(all, "1");
        Outcome added = quorvel(
            {"accounts", "add-caldav", server.url("/"), "--user", "alice", "--password-stdin"},
            FAKE_PASSWORD + "\n");
        ASSERT_EQ(added.status, 0) << added.err;
        const std::string account = "alice@" + server.url("/");
        ASSERT_EQ(quorvel({"calendars", "add-caldav", account, "/calendars/alice/work/"}).status,
                  0);

        // What the program shows of it is what it shows of the same calendar as a feed, but
        // for the meeting that the principal's address declined (a feed on another host has
        // no owner's address to decline with).
        FeedServer feed;
        feed.serve("/work.ics", read_file(test_data("caldav/feed.ics")));
        Outcome as_feed =
            quorvel({"events", "--json", "--now", NOW, "--feed", feed.url("/work.ics")});
        Outcome as_caldav = quorvel({"events", "--json", "--now", NOW});
        ASSERT_EQ(as_caldav.status, 0) << as_caldav.err;
        auto expected = meetings_of(as_feed.out);
        ASSERT_EQ(expected.size(), 4u);
        EXPECT_EQ(expected[1]["summary"], "Budget review");
        expected.erase(expected.begin() + 1);
        EXPECT_EQ(meetings_of(as_caldav.out), expected);

        support::fix_clock(support::parse_iso(NOW)->utc);
        auto entry = calendars::load().at(0);
        int before = server.count("REPORT");
        EXPECT_EQ(caldav::fetch_caldav(entry).size(), 3u);
        EXPECT_EQ(caldav::fetch_caldav(entry).size(), 3u);
        EXPECT_EQ(server.count("REPORT"), before + 1) << "the ctag did not change";

        server.set_calendar(all + "----\n" + EXTRA_MEETING, "2");
        EXPECT_THAT(event_summaries(caldav::fetch_caldav(entry)),
                    ::testing::Contains("Added later"));
        EXPECT_EQ(server.count("REPORT"), before + 2);
        support::reset_clock();

        EXPECT_FALSE(any_file_holds(home.app_dir(), FAKE_PASSWORD));
        EXPECT_THAT(g_outputs, Not(HasSubstr(FAKE_PASSWORD)));
    });
}

TEST(CaldavKeyring, WithoutASecretServiceNothingIsStored) {
    TempHome home;
    FakeCaldav server("dav");
    Outcome r = quorvel(
        {"accounts", "add-caldav", server.url("/"), "--user", "alice", "--password-stdin"},
        FAKE_PASSWORD + "\n", {"DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/quorvel-bus"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvel: " + caldav::NO_KEYRING + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(any_file_holds(home.path(), FAKE_PASSWORD));
}

// The add view's flow in the app: connect with the typed fields, pick, commit.
class CaldavAddView : public app::AppTest {
  protected:
    void type_and_connect(app::AppDelegate& d, const std::string& server,
                          const std::string& password) {
        d.callbacks().draft_caldav(std::string("server"), server);
        d.callbacks().draft_caldav(std::string("user"), std::string(" alice "));
        d.callbacks().draft_caldav(std::string("password"), password);
        d.callbacks().connect_caldav();
        EXPECT_TRUE(d.state().caldav_connecting);
        d.callbacks().connect_caldav();  // a second click while one runs does nothing
        ASSERT_TRUE(run_until([&] { return !d.state().caldav_connecting; }, 20s));
    }
};

TEST_F(CaldavAddView, ConnectPickAndCommit) {
    in_own_bus("CaldavAddView.ConnectPickAndCommit", [&] {
        start_keyring();
        FakeCaldav server("dav");
        auto& d = start();
        item().click();
        d.callbacks().go_add();

        type_and_connect(d, server.url("/"), "not-it");
        EXPECT_EQ(d.state().caldav_error, caldav::AUTH_REFUSED);
        EXPECT_EQ(d.state().view, views::PopoverView::Add);
        EXPECT_TRUE(caldav::stored_accounts().empty());

        type_and_connect(d, server.url("/"), FAKE_PASSWORD);
        EXPECT_FALSE(d.state().caldav_error);
        ASSERT_EQ(d.state().view, views::PopoverView::Pick);
        EXPECT_EQ(d.state().pick_account, "alice@" + server.url("/"));
        ASSERT_EQ(d.state().pick_calendars.size(), 1u);
        const std::string href = server.url("/calendars/alice/work/");
        EXPECT_EQ(d.state().pick_calendars[0].id, href);
        EXPECT_EQ(d.state().pick_calendars[0].summary, "Work & more");
        EXPECT_EQ(d.state().pick_selected, std::set<std::string>{href});
        EXPECT_TRUE(d.state().caldav_draft.empty()) << "the typed password is let go";

        d.callbacks().commit_pick();
        EXPECT_EQ(d.state().view, views::PopoverView::Settings);
        ASSERT_EQ(d.state().calendars.size(), 1u);
        const auto& e = d.state().calendars[0];
        EXPECT_EQ(e.kind_text(), "caldav");
        EXPECT_EQ(e.name(), "Work & more");
        EXPECT_EQ(e.color(), "#8FE0C0");
        EXPECT_EQ(e.text("user"), "alice");
        EXPECT_EQ(e.text("href"), href);
        EXPECT_FALSE(d.state().pick_caldav);
        settle();
        EXPECT_EQ(caldav::lookup_password(server.url("/"), "alice"), FAKE_PASSWORD);
        EXPECT_FALSE(any_file_holds(home.path() / ".config", FAKE_PASSWORD));
    });
}

TEST_F(CaldavAddView, WithoutAKeyringTheAddViewSaysSo) {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    std::optional<std::string> old = bus ? std::optional<std::string>(bus) : std::nullopt;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/quorvel-bus", 1);
    FakeCaldav server("dav");
    auto& d = start();
    item().click();
    d.callbacks().go_add();
    type_and_connect(d, server.url("/"), FAKE_PASSWORD);
    EXPECT_EQ(d.state().caldav_error, caldav::NO_KEYRING);
    EXPECT_EQ(d.state().view, views::PopoverView::Add);
    EXPECT_TRUE(d.state().calendars.empty());
    EXPECT_FALSE(any_file_holds(home.path(), FAKE_PASSWORD));
    if (old)
        setenv("DBUS_SESSION_BUS_ADDRESS", old->c_str(), 1);
    else
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

}  // namespace
}  // namespace quorvel::testing
