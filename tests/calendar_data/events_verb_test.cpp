// `quorvel events` as a person runs it: the real binary against the loopback feed server.
#include <nlohmann/json.hpp>

#include <sstream>
#include <tuple>

#include "fakes/feed_server.h"
#include "fakes/temp_home.h"
#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using quorvel::testing::FeedServer;
using quorvel::testing::run_quorvel;
using quorvel::testing::TempHome;

// getline gives no extra entry for the newline at the end, so "a\nb\n" has two lines and the sizes
// checked below are the numbers of lines printed.
std::vector<std::string> split_lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Gives each test its own home folder and its own feed server, so feeds added and requests counted
// in one test do not show in another.
class EventsVerb : public ZonedTest {
  protected:
    TempHome home;
    FeedServer server;
    void SetUp() override {
        // googletest calls only the most derived SetUp, so the base class's has to be called here.
        ZonedTest::SetUp();
        server.serve_fixture("/night.ics", "ics/overnight_past_midnight.ics");
        // In Berlin, two hours ahead of UTC in May, Standup runs 09:00 to 10:00 and Overlap 09:30
        // to 09:45 on 2 May, so the two clash. Tomorrow is at 14:00 on 3 May and clashes with
        // nothing.
        server.serve(
            "/work.ics",
            ics({"UID:1\nDTSTART:20240502T070000Z\nDTEND:20240502T080000Z\nSUMMARY:Standup\n"
                 "DESCRIPTION:https://meet.google.com/abc",
                 "UID:2\nDTSTART:20240502T073000Z\nDTEND:20240502T074500Z\nSUMMARY:Overlap",
                 "UID:3\nDTSTART:20240503T120000Z\nDTEND:20240503T130000Z\nSUMMARY:Tomorrow"}));
        server.serve("/gone.ics", "no", 410);
    }
};

// At half past midnight Release night, begun the evening before, still runs until 01:30, so it
// must be listed although its start lies on the previous day. The meetings of both feeds come
// merged in order of start: two from the first feed and three from the second.
TEST_F(EventsVerb, JsonLinesWithEveryField) {
    auto r = run_quorvel({"events", "--feed", server.url("/night.ics"), "--feed",
                          server.url("/work.ics"), "--now", "2024-05-02T00:30:00+02:00", "--json"},
                         {"TZ=Europe/Berlin"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = split_lines(r.out);
    ASSERT_EQ(out.size(), 5u) << r.out;
    // ordered_json keeps the fields in the order they were printed, so comparing the dump checks
    // their order too; plain json would sort them by name.
    auto first = nlohmann::ordered_json::parse(out[0]);
    EXPECT_EQ(
        first.dump(),
        R"({"id":"feed1:2024-05-01T22:00:00+02:00:Release night","calendar_id":"feed1","calendar_name":"Feed 1",)"
        R"("color":null,"summary":"Release night","start":"2024-05-01T22:00:00+02:00","end":"2024-05-02T01:30:00+02:00",)"
        R"("status":"now","join_url":"https://meet.google.com/rel-ease-now","location":null,"attendees":[],"clashes":false})");
    auto second = nlohmann::json::parse(out[2]);  // after 06:00Z breakfast
    EXPECT_EQ(second["calendar_id"], "feed2");
    EXPECT_EQ(second["summary"], "Standup");
    // JSON keeps the offset of the feed's own time: this start was written in UTC and stays +00:00
    // although TZ is Berlin, while Release night has +02:00.
    EXPECT_EQ(second["start"], "2024-05-02T07:00:00+00:00");
    EXPECT_EQ(second["clashes"], true);
}

// 09:10 lies inside Standup and before Overlap, which gives one "now" and one "upcoming", both
// marked as a clash. Unlike the JSON, the agenda shows times in the local zone, so 07:00Z reads
// 09:00.
TEST_F(EventsVerb, ReadableAgenda) {
    auto r = run_quorvel(
        {"events", "--feed", server.url("/work.ics"), "--now", "2024-05-02T09:10:00+02:00"},
        {"TZ=Europe/Berlin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Today\n"
              "  09:00 \u2013 10:00  Standup  [Feed 1]  now  clash  https://meet.google.com/abc\n"
              "  09:30 \u2013 09:45  Overlap  [Feed 1]  upcoming  clash\n"
              "Tomorrow\n"
              "  14:00 \u2013 15:00  Tomorrow  [Feed 1]  upcoming\n");
}

// 31 March 2024 has 23 hours in Berlin: seen before the change, the two-day window reaches
// into 2 April, which is not tomorrow.
TEST_F(EventsVerb, DaysByLocalDateOnAClockChange) {
    // Late starts at 22:30Z on 1 April, which is 00:30 on 2 April in summer time, so it must stand
    // under its date and not under Tomorrow. Brunch at 08:00Z reads 10:00, as the clock has
    // changed by then, though not yet at the time given as now.
    server.serve("/spring.ics",
                 ics({"UID:1\nDTSTART:20240331T080000Z\nDTEND:20240331T083000Z\nSUMMARY:Brunch",
                      "UID:2\nDTSTART:20240401T070000Z\nDTEND:20240401T073000Z\nSUMMARY:Easter",
                      "UID:3\nDTSTART:20240401T223000Z\nDTEND:20240401T224500Z\nSUMMARY:Late"}));
    auto r = run_quorvel(
        {"events", "--feed", server.url("/spring.ics"), "--now", "2024-03-31T01:30:00+01:00"},
        {"TZ=Europe/Berlin"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Today\n"
              "  10:00 \u2013 10:30  Brunch  [Feed 1]  upcoming\n"
              "Tomorrow\n"
              "  09:00 \u2013 09:30  Easter  [Feed 1]  upcoming\n"
              "2024-04-02\n"
              "  00:30 \u2013 00:45  Late  [Feed 1]  upcoming\n");
}

// Status 1 means that no calendar could be read, and standard output then stays empty. Status 2 is
// for arguments that cannot be used, such as a --now that is not a time.
TEST_F(EventsVerb, ErrorTextAndExitStatus) {
    auto r = run_quorvel(
        {"events", "--feed", server.url("/gone.ics"), "--now", "2024-05-02T09:10:00+02:00"},
        {"TZ=Europe/Berlin"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Feed 1: HTTP Error 410: Gone\n");
    EXPECT_EQ(r.out, "");
    auto bad = run_quorvel({"events", "--now", "yesterday"}, {"TZ=Europe/Berlin"});
    EXPECT_EQ(bad.status, 2);
}

TEST_F(EventsVerb, EveryFailingCalendarOnStandardError) {
    server.serve("/down.ics", "down", 503);
    const std::string now = "2024-05-02T09:10:00+02:00";
    // Meetings from one feed are listed; each feed that failed has its line.
    auto some =
        run_quorvel({"events", "--feed", server.url("/gone.ics"), "--feed", server.url("/work.ics"),
                     "--feed", server.url("/down.ics"), "--now", now},
                    {"TZ=Europe/Berlin"});
    EXPECT_EQ(some.status, 0);
    // The number in a feed's name is its place on the command line, not its place among the
    // failures: /down.ics is Feed 3 here and Feed 2 in the run below.
    EXPECT_EQ(some.err,
              "Feed 1: HTTP Error 410: Gone\nFeed 3: HTTP Error 503: Service Unavailable\n");
    // Two day headings and the three meetings of /work.ics make five lines.
    EXPECT_EQ(split_lines(some.out).size(), 5u) << some.out;
    // Nothing read at all: every failure in the list's order, and status 1.
    auto none = run_quorvel({"events", "--feed", server.url("/gone.ics"), "--feed",
                             server.url("/down.ics"), "--now", now},
                            {"TZ=Europe/Berlin"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "Feed 1: HTTP Error 410: Gone\nFeed 2: HTTP Error 503: Service Unavailable\n");
    EXPECT_EQ(none.out, "");
}

// With no --feed the calendars come from the config.json under HOME, which has to be the folder
// written here. Their names and colors come from that file as well, in place of "Feed 1" and null.
TEST_F(EventsVerb, ReadsTheEnabledCalendarsOfTheList) {
    home.write_app_file(
        "config.json",
        R"({"calendars": [{"id": "w1", "kind": "ics", "name": "Work", "source": "iCal subscription",)"
        R"( "color": "#FFB37A", "enabled": true, "url": ")" +
            server.url("/work.ics") +
            R"("},)"
            R"( {"id": "n1", "kind": "ics", "name": "Night", "source": "iCal subscription",)"
            R"( "color": "#8FE0C0", "enabled": false, "url": ")" +
            server.url("/night.ics") + R"("}]})");
    auto r = run_quorvel({"events", "--json", "--now", "2024-05-02T09:10:00+02:00"},
                         {"TZ=Europe/Berlin", "HOME=" + home.path().string()});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = split_lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    auto first = nlohmann::json::parse(out[0]);
    EXPECT_EQ(first["calendar_name"], "Work");
    EXPECT_EQ(first["color"], "#FFB37A");
    EXPECT_EQ(first["status"], "now");
    // A disabled calendar is not even requested, which its absence from the output alone would not
    // show.
    EXPECT_EQ(server.hits("/night.ics"), 0);
}

// The JSON keeps the spaces around the title, in the id as well, so "  Planning  " and "Planning"
// have different ids. The agenda and the bar trim them.
TEST_F(EventsVerb, TitleAsWrittenTrimmedOnlyWhereShown) {
    server.serve_fixture("/titles.ics", "ics/summary_as_written.ics");
    auto r = run_quorvel({"events", "--json", "--feed", server.url("/titles.ics"), "--now",
                          "2024-09-12T09:00:00+02:00"},
                         {"TZ=Europe/Berlin"});
    ASSERT_EQ(r.status, 0) << r.err;
    auto out = split_lines(r.out);
    ASSERT_EQ(out.size(), 3u) << r.out;
    auto spaced = nlohmann::json::parse(out[0]);
    EXPECT_EQ(spaced["id"], "feed1:2024-09-12T10:00:00+00:00:  Planning  ");
    EXPECT_EQ(spaced["summary"], "  Planning  ");
    EXPECT_EQ(spaced["location"], "Room 4");
    EXPECT_EQ(nlohmann::json::parse(out[1])["summary"], "Planning");
    auto agenda = run_quorvel(
        {"events", "--feed", server.url("/titles.ics"), "--now", "2024-09-12T09:00:00+02:00"},
        {"TZ=Europe/Berlin"});
    // The two Planning meetings share their hour and clash with each other. Budget begins at
    // 13:00, just as they end, and that is no clash.
    EXPECT_EQ(agenda.out,
              "Today\n"
              "  12:00 \u2013 13:00  Planning  [Feed 1]  upcoming  clash\n"
              "  12:00 \u2013 13:00  Planning  [Feed 1]  upcoming  clash\n"
              "  13:00 \u2013 14:00  Budget, Q3 review  [Feed 1]  upcoming\n");
    // The status title and the bar's day list show it trimmed too.
    auto bar = run_quorvel({"bar", "--once", "--format", "waybar", "--feed",
                            server.url("/titles.ics"), "--now", "2024-09-12T09:00:00+02:00"},
                           {"TZ=Europe/Berlin"});
    ASSERT_EQ(bar.status, 0) << bar.err;
    auto line = nlohmann::json::parse(bar.out);
    // From 09:00 to the start at 12:00 it is three hours, shown with two digits for the minutes.
    EXPECT_EQ(line["text"], "Planning \u00b7 3h 00m") << bar.out;
    // Only the beginning of the tooltip is compared; the newline shows that Planning is trimmed
    // inside its line and that the line ends after the calendar's name.
    EXPECT_TRUE(line["tooltip"].get<std::string>().starts_with(
        "12:00 \u2013 13:00 \u00b7 Planning \u00b7 Feed 1\n"))
        << bar.out;
}

// A RANGE=THISANDFUTURE override hands every later occurrence its properties, not only its
// times and title; the series' own (here none) stays before it.
TEST_F(EventsVerb, ARangeOverrideGivesLaterOccurrencesItsLocation) {
    server.serve_fixture("/range.ics", "ics/range_this_and_future.ics");
    // The three moments lie before the override, on the day it begins, and half a year later, when
    // summer time applies. The last one shows that the new title and location reach far beyond the
    // overridden occurrence.
    for (auto [now, title, location] :
         {std::tuple{"2024-02-29T09:00:00+01:00", "Weekly", ""},
          {"2024-03-07T09:00:00+01:00", "Weekly (new slot)", "Room 2"},
          {"2024-09-12T09:00:00+02:00", "Weekly (new slot)", "Room 2"}}) {
        auto r = run_quorvel({"events", "--json", "--feed", server.url("/range.ics"), "--now", now},
                             {"TZ=Europe/Berlin"});
        ASSERT_EQ(r.status, 0) << r.err;
        // Without this flag the test would pass when no Weekly meeting is printed at all, since
        // the checks in the loop would not run.
        bool seen = false;
        for (const auto& line : split_lines(r.out)) {
            auto e = nlohmann::json::parse(line);
            if (!e["summary"].get<std::string>().starts_with("Weekly")) continue;
            seen = true;
            EXPECT_EQ(e["summary"], title) << now;
            // A meeting without a location has null in the JSON, and get<std::string> throws on
            // null, so it is turned into the "" the table uses for none.
            EXPECT_EQ(e["location"].is_null() ? "" : e["location"].get<std::string>(), location)
                << now;
        }
        EXPECT_TRUE(seen) << now << ": " << r.out;
    }
}

}  // namespace
}  // namespace quorvel::calendar_data::test
