// `calendars add` with the addresses services give: webcal links, addresses without ".ics"
// whose answer is a feed, and one already in the list.
#include <gtest/gtest.h>

#include "feed_server.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

TEST(CalendarsAdd, TakesTheAddressesServicesGive) {
    TempHome home;
    FeedServer server;
    server.serve("/remote.php/dav/public-calendars/Tk3n",
                 "\xEF\xBB\xBF"
                 "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-WR-CALNAME;VALUE=TEXT:Team \r\n"
                 " holidays\r\nBEGIN:VEVENT\r\nUID:1\r\nX-WR-CALNAME:Not this\r\nEND:VEVENT\r\n"
                 "END:VCALENDAR\r\n");
    server.serve("/published/2/nameless", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nEND:VCALENDAR\r\n");
    server.serve("/page", "<html><body>Subscribe</body></html>");
    server.serve("/gone", "no", 404);
    const std::vector<std::string> env = {"HOME=" + home.path().string(), "XDG_CONFIG_HOME="};
    const std::string feed = server.url("/remote.php/dav/public-calendars/Tk3n") + "?export";

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out_has, err_has;
    } cases[] = {
        // Read once: its own name is the calendar's.
        {{feed}, 0, "An iCalendar feed named Team holidays\n", ""},
        {{server.url("/published/2/nameless"), "--name", "Family"}, 0, "An iCalendar feed\n", ""},
        // A webcal link is stored as https; with ".ics" it is known by its form, unread.
        {{"webcal://cal.example.com/team.ics"}, 0, "https://cal.example.com/team.ics", ""},
        {{"WEBCALS://cal.example.com/other.ics"}, 0, "https://cal.example.com/other.ics", ""},
        // Already there, in either form.
        {{feed}, 2, "", "quorvel: Already in your calendars as Team holidays\n"},
        {{"https://cal.example.com/team.ics"},
         2,
         "",
         "quorvel: Already in your calendars as cal.example.com\n"},
        // No feed: a bad address (2); no answer: an unreachable one (1).
        {{server.url("/page")}, 2, "", "its answer is no iCalendar feed"},
        {{"ftp://cal.example.com/x.ics"}, 2, "", "not an iCal address"},
        {{server.url("/gone")}, 1, "", "quorvel: cannot read " + server.url("/gone") + ": "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"calendars", "add"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto r = run_quorvel(args, env);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.out_has), std::string::npos) << r.out;
        EXPECT_NE(r.err.find(c.err_has), std::string::npos) << r.err;
    }
    auto json = run_quorvel({"calendars", "--json"}, env).out;
    EXPECT_NE(json.find("\"name\": \"Team holidays\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"url\": \"" + feed + "\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"name\": \"Family\""), std::string::npos) << json;
    EXPECT_EQ(json.find("webcal"), std::string::npos) << json;
    EXPECT_EQ(server.hits("/remote.php/dav/public-calendars/Tk3n"), 1);
}

}  // namespace
}  // namespace quorvel::testing
