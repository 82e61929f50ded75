// `quorvel join` as a key binding runs it: the real binary against loopback feeds, for each
// choice of meeting and each way it can fail.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "feed_server.h"
#include "support/files.h"
#include "temp_home.h"
#include "update_host.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

// A feed of VEVENTs, each given as its property lines joined by "\n".
std::string join_feed(const std::vector<std::string>& events) {
    // Every line of the feed ends in CRLF, as iCalendar asks, while the callers join their lines
    // with a plain "\n".
    std::string text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n";
    for (const auto& e : events) {
        text += "BEGIN:VEVENT\r\n";
        size_t pos = 0;
        // With `<=`, the last line is copied too, and an event ending in "\n" would gain a blank
        // line. For "UID:1\nSUMMARY:A" the first pass finds the break at 5 and goes on from 6; the
        // second finds none, takes the rest and leaves the loop.
        while (pos <= e.size()) {
            size_t nl = e.find('\n', pos);
            text += e.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos) + "\r\n";
            if (nl == std::string::npos) break;
            pos = nl + 1;
        }
        text += "END:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// 2 May 2024 in Berlin (UTC+2).
class JoinVerb : public ::testing::Test {
  protected:
    // Stands before `env`, because members are initialised in the order of their declaration and
    // `env` takes its path from here.
    TempHome home;
    FeedServer server;
    // The zone is fixed because the expected messages show local times: an event at 09:00Z must
    // read 11:00 on any machine.
    const std::vector<std::string> env = {"TZ=Europe/Berlin", "HOME=" + home.path().string(),
                                          "XDG_CONFIG_HOME="};
    void SetUp() override {
        // In Berlin time: Standup 09:00 to 10:00, Overlap 09:02 to 09:30, Design review 10:00 to
        // 10:30, Coffee 11:00, Phone 12:00 and Own service 13:00. Standup and Overlap run at once,
        // so the tests can tell the current meeting from the latest begun. The full stop after the
        // Zoom address ends the sentence, and the expected links leave it out.
        server.serve(
            "/day.ics",
            join_feed({
                "UID:1\nDTSTART:20240502T070000Z\nDTEND:20240502T080000Z\nSUMMARY:Standup\n"
                "DESCRIPTION:https://meet.google.com/aaa-bbbb-ccc",
                "UID:2\nDTSTART:20240502T070200Z\nDTEND:20240502T073000Z\nSUMMARY:Overlap\n"
                "LOCATION:https://meet.jit.si/Overlap",
                "UID:3\nDTSTART:20240502T080000Z\nDTEND:20240502T083000Z\nSUMMARY:Design review\n"
                "DESCRIPTION:Zoom: https://us02web.zoom.us/j/81234567890?pwd=abcDEF.",
                "UID:4\nDTSTART:20240502T090000Z\nDTEND:20240502T093000Z\nSUMMARY:Coffee",
                "UID:5\nDTSTART:20240502T100000Z\nDTEND:20240502T103000Z\nSUMMARY:Phone\n"
                "X-GOOGLE-CONFERENCE:tel:+491234",
                "UID:6\nDTSTART:20240502T110000Z\nDTEND:20240502T113000Z\nSUMMARY:Own service\n"
                "DESCRIPTION:see https://meet.acme.org/r/team-7",
            }));
        // A feed that always refuses, for the test of failing fetches.
        server.serve("/gone.ics", "no", 410);
    }
    // Each run gets its time from `--now`, so the choice of meeting follows from `now` and the
    // feed above, not from the day the test runs.
    CommandResult join(std::vector<std::string> args, const std::string& now) {
        std::vector<std::string> all = {"join", "--feed", server.url("/day.ics"), "--now", now};
        all.insert(all.end(), args.begin(), args.end());
        return run_quorvel(all, env);
    }
};

// The rows walk through the day and pin the moment at which the plain verb moves on: Design review
// starts at 10:00 and is still chosen at 10:05:00, but at 10:05:01 the choice is Coffee at 11:00.
// Rows without `--print` are all ones that fail, so none of them gets as far as opening a link.
TEST_F(JoinVerb, EachChoiceNamesItsMeeting) {
    struct Case {
        const char* now;
        std::vector<std::string> args;
        int status;
        // Both are compared whole, so a row that succeeds also demands an empty standard error,
        // and one that fails an empty standard output.
        std::string out, err;
    } cases[] = {
        // Overlap began a minute ago, after Standup: the title names it.
        {"2024-05-02T09:03:00+02:00", {"--print"}, 0, "https://meet.jit.si/Overlap\n", ""},
        {"2024-05-02T09:03:00+02:00",
         {"--print", "--current"},
         0,
         "https://meet.jit.si/Overlap\n",
         ""},
        {"2024-05-02T09:03:00+02:00",
         {"--print", "--next"},
         0,
         "https://us02web.zoom.us/j/81234567890?pwd=abcDEF\n",
         ""},
        // Eighteen minutes on, the title has moved on to the next one; Overlap still runs.
        {"2024-05-02T09:20:00+02:00",
         {"--print"},
         0,
         "https://us02web.zoom.us/j/81234567890?pwd=abcDEF\n",
         ""},
        {"2024-05-02T09:20:00+02:00",
         {"--print", "--current"},
         0,
         "https://meet.jit.si/Overlap\n",
         ""},
        // Overlap is over, Standup still runs.
        {"2024-05-02T09:45:00+02:00",
         {"--current", "--print"},
         0,
         "https://meet.google.com/aaa-bbbb-ccc\n",
         ""},
        // Exactly five minutes after its start the title still names it.
        {"2024-05-02T10:05:00+02:00",
         {"--print"},
         0,
         "https://us02web.zoom.us/j/81234567890?pwd=abcDEF\n",
         ""},
        // Meetings without a link, or with one that is no web address, are named.
        {"2024-05-02T10:05:01+02:00",
         {"--print"},
         1,
         "",
         "quorvel: \"Coffee\" (11:00 \u2013 11:30) has no meeting link\n"},
        {"2024-05-02T11:10:00+02:00",
         {"--next"},
         1,
         "",
         "quorvel: the link of \"Phone\" (12:00 \u2013 12:30) is not a web address: tel:+491234\n"},
        // An organisation's own service is no link until the preferences name it.
        {"2024-05-02T12:45:00+02:00",
         {"--print"},
         1,
         "",
         "quorvel: \"Own service\" (13:00 \u2013 13:30) has no meeting link\n"},
        // Nothing to choose.
        {"2024-05-02T08:00:00+02:00", {"--current"}, 1, "", "quorvel: no meeting is in progress\n"},
        {"2024-05-02T14:00:00+02:00",
         {"--next"},
         1,
         "",
         "quorvel: no meeting is coming today or tomorrow\n"},
        {"2024-05-02T14:00:00+02:00",
         {},
         1,
         "",
         "quorvel: no meeting has just started or is coming today or tomorrow\n"},
    };
    for (const auto& c : cases) {
        auto r = join(c.args, c.now);
        // The last row has no arguments, so the label must check for that before it takes the
        // first one.
        std::string what = std::string(c.now) + (c.args.empty() ? "" : " " + c.args[0]);
        EXPECT_EQ(r.status, c.status) << what;
        EXPECT_EQ(r.out, c.out) << what;
        EXPECT_EQ(r.err, c.err) << what;
    }
}

// The time is that of the "Own service" row above, which ends with status 1. Only the preferences
// differ, so the link found here comes from the extra host.
TEST_F(JoinVerb, ExtraHostsOfThePreferencesAreLinks) {
    home.write_app_file("preferences.json", R"({"extra_link_hosts": ["meet.acme.org"]})");
    auto r = join({"--print"}, "2024-05-02T12:45:00+02:00");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "https://meet.acme.org/r/team-7\n");
    // A damaged file is reported, and the defaults apply.
    home.write_app_file("preferences.json", R"({"extra_link_hosts": [)");
    // The Zoom link needs no preference to be recognised, so it shows that the built-in hosts
    // still work beside a damaged file.
    r = join({"--print", "--next"}, "2024-05-02T09:03:00+02:00");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "https://us02web.zoom.us/j/81234567890?pwd=abcDEF\n");
    // The damaged text is 22 bytes long, so byte 23 is the place just past its end, where the
    // closing brackets are missed. The message is a warning only: the status stays 0 and the link
    // is printed.
    EXPECT_EQ(r.err, "quorvel: can't read the preferences " +
                         (home.app_dir() / "preferences.json").string() +
                         ": not valid JSON (at byte 23) (left as it is)\n");
}

TEST_F(JoinVerb, OpensTheLinkWithTheDesktopsOpener) {
    fs::path log = home.path() / "tools.log";
    fs::path settings = home.path() / "settings.json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the program reads it. It puts a fake tool in the place of the real opener, and the
    // tool writes its call to the log.
    std::ofstream(settings) << support::dump_json({{"open", (fake_tools_dir() / "open").string()}});
    auto run = [&](const std::vector<std::string>& extra) {
        std::vector<std::string> e = env;
        e.push_back("QUORVEL_SETTINGS=" + settings.string());
        e.push_back("FAKE_TOOLS_LOG=" + log.string());
        e.insert(e.end(), extra.begin(), extra.end());
        return run_quorvel(
            {"join", "--feed", server.url("/day.ics"), "--now", "2024-05-02T09:03:00+02:00"}, e);
    };
    auto r = run({});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    // The opener runs detached: its record comes when it has run.
    std::string seen;
    // Waits at most 100 times 50 ms, five seconds in all. A record counts only once it ends in a
    // newline, so one that is half written is not compared; the check for empty text must come
    // before `back()`.
    for (int i = 0; i < 100 && (seen.empty() || seen.back() != '\n'); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // Until the opener has written, there may be no log; that counts as empty text and the
        // loop goes on.
        seen = support::read_file(log).value_or("");
    }
    EXPECT_EQ(seen, "open\thttps://meet.jit.si/Overlap\n");
}

// The real xdg-open on a machine where nothing can open a web address: it ends with status 3,
// and the key binding's command says so rather than ending well.
TEST_F(JoinVerb, TellsWhyTheOpenerFailed) {
    // The test needs the real script at this path, as the expected message quotes its own words
    // and status.
    if (!fs::exists("/usr/bin/xdg-open")) GTEST_SKIP() << "xdg-utils is not installed";
    // An empty directory as the only place for application data, so that no installed browser's
    // desktop entry is found there.
    fs::path empty = home.path() / "no-applications";
    fs::create_directories(empty);
    std::vector<std::string> e = env;
    // Takes away each way the script could still find a browser: no display, no desktop session, a
    // `BROWSER` that does not exist, and a `PATH` of the system directories alone.
    for (std::string v : {"DISPLAY=", "WAYLAND_DISPLAY=", "XDG_CURRENT_DESKTOP=",
                          "DESKTOP_SESSION=", "KDE_FULL_SESSION=", "GNOME_DESKTOP_SESSION_ID=",
                          "BROWSER=quorvel-test-no-such-browser", "PATH=/usr/bin:/bin"})
        e.push_back(v);
    e.push_back("XDG_DATA_DIRS=" + empty.string());
    e.push_back("XDG_DATA_HOME=" + empty.string());
    auto r = run_quorvel(
        {"join", "--feed", server.url("/day.ics"), "--now", "2024-05-02T09:03:00+02:00"}, e);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "");
    // The message joins three things: the meeting with its local times, the opener's exit status,
    // and what the opener itself wrote.
    EXPECT_EQ(r.err,
              "quorvel: the link of \"Overlap\" (09:02 \u2013 09:30) did not open: xdg-open ended "
              "with status 3: xdg-open: no method available for opening "
              "'https://meet.jit.si/Overlap'\n");
}

TEST_F(JoinVerb, ReadsTheCalendarListAndReportsFailures) {
    home.write_app_file("config.json", support::dump_json({{"calendars",
                                                            {{{"id", "a"},
                                                              {"kind", "ics"},
                                                              {"name", "Work"},
                                                              {"enabled", true},
                                                              {"url", server.url("/day.ics")}}}}}));
    // No `--feed` here, so the meetings must come from the stored list. The time is that of a row
    // in the table above, and so is the link.
    auto r = run_quorvel({"join", "--print", "--now", "2024-05-02T09:20:00+02:00"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "https://us02web.zoom.us/j/81234567890?pwd=abcDEF\n");

    r = run_quorvel(
        {"join", "--feed", server.url("/gone.ics"), "--now", "2024-05-02T09:20:00+02:00"}, env);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // `rfind` with position 0 tests for a prefix: the message must begin with the feed's name, and
    // its wording after that is left open.
    EXPECT_EQ(r.err.rfind("Feed 1: ", 0), 0u) << r.err;

    // Wrong usage ends with status 2, apart from the 1 of a meeting or feed that fails, so a
    // caller can tell the two.
    r = run_quorvel({"join", "--now", "soon"}, env);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "quorvel: --now is not an ISO 8601 date and time: soon\n");
    r = run_quorvel({"join", "--next", "--current"}, env);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("see quorvel join --help"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quorvel::testing
