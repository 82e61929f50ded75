// A meeting the user declined stays out of every verb, on any feed, once the preferences name
// the address it was declined under.
#include <gtest/gtest.h>

#include "feed_server.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

const char* const TEAM_FEED =
    "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//t//EN\r\n"
    "BEGIN:VEVENT\r\nUID:r1\r\nDTSTART:20240502T080000Z\r\nDTEND:20240502T083000Z\r\n"
    "SUMMARY:Review\r\nDESCRIPTION:https://us02web.zoom.us/j/111\r\n"
    "ORGANIZER:mailto:boss@acme.com\r\n"
    "ATTENDEE;CN=Me;PARTSTAT=DECLINED:mailto:Me@Acme.com\r\n"
    "ATTENDEE;PARTSTAT=ACCEPTED:mailto:boss@acme.com\r\nEND:VEVENT\r\n"
    "BEGIN:VEVENT\r\nUID:s1\r\nDTSTART:20240502T090000Z\r\nDTEND:20240502T091500Z\r\n"
    "SUMMARY:Standup\r\nDESCRIPTION:https://meet.google.com/aaa-bbbb-ccc\r\n"
    "ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@acme.com\r\n"
    "ATTENDEE;PARTSTAT=DECLINED:mailto:other@acme.com\r\nEND:VEVENT\r\n"
    "END:VCALENDAR\r\n";

TEST(Declines, LeftOutOfEveryVerbOnceTheAddressIsNamed) {
    TempHome home;
    FeedServer server;
    server.serve("/team.ics", TEAM_FEED);
    const std::vector<std::string> env = {"TZ=Europe/Berlin", "HOME=" + home.path().string(),
                                          "XDG_CONFIG_HOME="};
    const std::string feed = server.url("/team.ics");
    const std::string now = "2024-05-02T09:50:00+02:00";
    auto verbs = [&] {
        return std::vector<CommandResult>{
            run_quorvel({"events", "--feed", feed, "--now", now}, env),
            run_quorvel({"join", "--print", "--feed", feed, "--now", now}, env),
            run_quorvel({"bar", "--once", "--feed", feed, "--now", now}, env)};
    };
    // Nobody named: the address is unknown on this feed, and both meetings count.
    auto before = verbs();
    for (const auto& r : before) EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(before[0].out.find("Review"), std::string::npos) << before[0].out;
    EXPECT_EQ(before[1].out, "https://us02web.zoom.us/j/111\n");
    EXPECT_NE(before[2].out.find("Review"), std::string::npos) << before[2].out;

    // Named in another case: Review is gone everywhere; another's decline changes nothing.
    home.write_app_file("preferences.json", R"({"my_addresses": [" ME@acme.com "]})");
    auto after = verbs();
    for (const auto& r : after) EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(after[0].out.find("Review"), std::string::npos) << after[0].out;
    EXPECT_NE(after[0].out.find("Standup"), std::string::npos) << after[0].out;
    EXPECT_EQ(after[1].out, "https://meet.google.com/aaa-bbbb-ccc\n");
    EXPECT_EQ(after[2].out.find("Review"), std::string::npos) << after[2].out;
    EXPECT_NE(after[2].out.find("Standup"), std::string::npos) << after[2].out;
}

}  // namespace
}  // namespace quorvel::testing
