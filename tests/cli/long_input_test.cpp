// Long texts through the real binary: an address as long as one argument may be, a stored
// megabyte address that the loader must name at start, and a feed whose meeting has a
// megabyte title, place and link. Each of these once ended the process with SIGSEGV.
#include <gtest/gtest.h>

#include "feed_server.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

std::vector<std::string> env_for(const TempHome& home) {
    return {"HOME=" + home.path().string(), "TZ=Europe/Berlin", "XDG_CONFIG_HOME="};
}

const std::string MEGA(1024 * 1024, 'a');

TEST(LongInput, AddressesOfTheCommandLineAndTheStoredList) {
    TempHome home;
    auto env = env_for(home);
    // The kernel takes at most 128 KiB in one argument.
    const std::string url = "https://long.example/" + std::string(120 * 1024, 'a') + ".ics";
    auto add = run_quorvel({"calendars", "add", url}, env);
    ASSERT_EQ(add.status, 0) << add.err.substr(0, 200);
    EXPECT_NE(add.out.find("\tlong.example\tiCal subscription\t#8FB4FF\t" + url + "\n"),
              std::string::npos);

    // A Google-style address without a name, served by a loopback host that refuses it.
    FeedServer feed;
    home.write_app_file("config.json", R"({"calendars": [{"kind": "ics", "url": ")" +
                                           feed.url("/calendar.google.com/calendar/ical/" + MEGA +
                                                    "%40x.org/private-1/basic.ics") +
                                           R"("}]})");
    auto list = run_quorvel({"calendars"}, env);
    ASSERT_EQ(list.status, 0) << list.err.substr(0, 200);
    EXPECT_NE(list.out.find("\ton\t" + MEGA + "\tGoogle Calendar \u00b7 private address\t"),
              std::string::npos);
    auto bar = run_quorvel({"bar", "--once"}, env);
    EXPECT_EQ(bar.status, 0) << bar.err.substr(0, 200);
    EXPECT_EQ(bar.out, " \u26a0\n");
}

TEST(LongInput, AMegabyteMeetingInEventsAndTheBar) {
    TempHome home;
    FeedServer feed;
    const std::string link = "https://meet.google.com/" + MEGA;
    feed.serve("/cal.ics",
               "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\nBEGIN:VEVENT\r\nUID:d1\r\n"
               "DTSTART:20261215T100000Z\r\nDTEND:20261215T103000Z\r\nSUMMARY:" +
                   MEGA + "\r\nLOCATION:" + MEGA + "\r\nDESCRIPTION:Join at " + link +
                   " now\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    std::vector<std::string> at = {"--feed", feed.url("/cal.ics"), "--now", "2026-12-15T09:00:00Z"};
    auto args = [&](std::vector<std::string> verb) {
        verb.insert(verb.end(), at.begin(), at.end());
        return verb;
    };
    auto events = run_quorvel(args({"events"}), env_for(home));
    ASSERT_EQ(events.status, 0) << events.err.substr(0, 200);
    EXPECT_EQ(events.out,
              "Today\n  11:00 \u2013 11:30  " + MEGA + "  [Feed 1]  upcoming  " + link + "\n");
    auto bar = run_quorvel(args({"bar", "--once"}), env_for(home));
    ASSERT_EQ(bar.status, 0) << bar.err.substr(0, 200);
    EXPECT_EQ(bar.out, "  " + MEGA.substr(0, 21) + "\u2026 \u00b7 1h 00m\n");
}

}  // namespace
}  // namespace quorvel::testing
