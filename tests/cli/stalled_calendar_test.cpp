// The verbs that read the calendars once and print: a server dripping its body a byte a
// second is given up at the deadline, named as failing, and the other calendars are shown.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "feed_server.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

namespace fs = std::filesystem;

constexpr int STALLED = 5;  // more than a refresh reads at once

class StalledCalendars : public ::testing::Test {
  protected:
    TempHome home;
    FeedServer good, stalled;
    std::vector<std::string> env;
    std::vector<std::string> feeds;  // the stalled ones first, the good one last

    void SetUp() override {
        good.serve("/day.ics",
                   "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                   "UID:1\r\nDTSTART:20240502T090000Z\r\nDTEND:20240502T093000Z\r\n"
                   "SUMMARY:Standup\r\nDESCRIPTION:https://meet.google.com/aaa-bbbb-ccc\r\n"
                   "END:VEVENT\r\nEND:VCALENDAR\r\n");
        FeedAnswer drip;
        drip.body = "BEGIN:VCALENDAR\r\n" + std::string(4000, 'x');
        drip.piece_size = 1;
        drip.piece_delay = std::chrono::milliseconds(1000);
        for (int i = 0; i < STALLED; ++i) {
            std::string path = "/drip" + std::to_string(i) + ".ics";
            stalled.serve(path, drip);
            feeds.push_back(stalled.url(path));
        }
        feeds.push_back(good.url("/day.ics"));

        fs::path settings = home.path() / "settings.json";
        std::ofstream(settings) << R"({"calendar_deadline_ms": "2000"})";
        env = {"TZ=Europe/Berlin", "HOME=" + home.path().string(),
               "XDG_CONFIG_HOME=", "QUORVEL_SETTINGS=" + settings.string()};
    }

    std::vector<std::string> args(std::vector<std::string> verb, size_t stalled_feeds = STALLED,
                                  bool with_good = true) const {
        for (size_t i = 0; i < stalled_feeds; ++i) verb.insert(verb.end(), {"--feed", feeds[i]});
        if (with_good) verb.insert(verb.end(), {"--feed", feeds.back()});
        verb.insert(verb.end(), {"--now", "2024-05-02T10:00:00+02:00"});
        return verb;
    }

    // The run and how long it took, in seconds.
    std::pair<CommandResult, double> timed(const std::vector<std::string>& a) const {
        auto start = std::chrono::steady_clock::now();
        CommandResult r = run_quorvel(a, env);
        return {r, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()};
    }
};

// Each verb ends soon after the 2-s deadline, where waiting for the drips would take 120 s
// (they pass the 30-s wait for data, a byte a second being enough).
TEST_F(StalledCalendars, EachVerbShowsTheCalendarThatAnsweredAndEndsAtTheDeadline) {
    auto [events, events_secs] = timed(args({"events"}));
    EXPECT_EQ(events.status, 0) << events.err;
    EXPECT_LT(events_secs, 20.0);
    EXPECT_NE(events.out.find("Standup  [Feed 6]"), std::string::npos) << events.out;
    std::string expected_err;
    for (int i = 1; i <= STALLED; ++i)
        expected_err += "Feed " + std::to_string(i) + ": timed out: no answer within 2 s\n";
    EXPECT_EQ(events.err, expected_err);

    auto [join, join_secs] = timed(args({"join", "--next", "--print"}));
    EXPECT_EQ(join.status, 0) << join.err;
    EXPECT_LT(join_secs, 20.0);
    EXPECT_EQ(join.out, "https://meet.google.com/aaa-bbbb-ccc\n");

    auto [bar, bar_secs] = timed(args({"bar", "--once", "--format", "json"}));
    EXPECT_EQ(bar.status, 0) << bar.err;
    EXPECT_LT(bar_secs, 20.0);
    EXPECT_NE(bar.out.find("Standup"), std::string::npos) << bar.out;
}

// With nothing read at all each verb fails as for any unreadable list, by the deadline too.
TEST_F(StalledCalendars, OnlyStalledCalendarsFailEachVerb) {
    auto [events, events_secs] = timed(args({"events"}, 2, false));
    EXPECT_EQ(events.status, 1);
    EXPECT_LT(events_secs, 20.0);
    EXPECT_EQ(events.out, "");
    EXPECT_EQ(events.err,
              "Feed 1: timed out: no answer within 2 s\nFeed 2: timed out: no answer within 2 s\n");

    auto [join, join_secs] = timed(args({"join", "--print"}, 1, false));
    EXPECT_EQ(join.status, 1);
    EXPECT_LT(join_secs, 20.0);
    EXPECT_EQ(join.err, "Feed 1: timed out: no answer within 2 s\n");
}

}  // namespace
}  // namespace quorvel::testing
