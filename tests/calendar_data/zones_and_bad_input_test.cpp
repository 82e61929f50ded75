// Time zones as feeds write them, and input that must never crash or hang the reader.
#include <chrono>

#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const char* NOW = "2024-05-02T12:00:00+02:00";

class Zones : public ZonedTest {
  protected:
    std::vector<std::string> read_lines(const std::string& body, const char* now = NOW) {
        return lines(events_from_ics(body, entry("c", "C"), "", at(now).utc));
    }
};

TEST_F(Zones, HowTzidsAreRead) {
    // A feed's own VTIMEZONE wins, even under a made-up name.
    std::string own =
        "BEGIN:VTIMEZONE\r\nTZID:My "
        "Zone\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0530\r\n"
        "TZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";
    EXPECT_THAT(read_lines(ics({"UID:a\nDTSTART;TZID=My Zone:20240502T100000\nDTEND;TZID=My "
                                "Zone:20240502T110000\nSUMMARY:Own"},
                               own)),
                ElementsAre("2024-05-02T10:00:00+05:30|2024-05-02T11:00:00+05:30|Own|past"));
    struct Row {
        const char* tzid;
        const char* start;
    } rows[] = {
        {"America/New_York",
         "2024-05-02T10:00:00-04:00"},  // IANA without VTIMEZONE: system zone data
        {"\"Asia/Tokyo\"", "2024-05-02T10:00:00+09:00"},         // quoted
        {"Pacific Standard Time", "2024-05-02T10:00:00-07:00"},  // Windows name without VTIMEZONE
        {"W. Europe Standard Time", "2024-05-02T10:00:00+02:00"},
        {"UTC", "2024-05-02T10:00:00+00:00"},
        {"Not/AZone", "2024-05-02T10:00:00+02:00"},  // unknown: read as floating, that is local
    };
    for (const auto& r : rows) {
        auto got = read_lines(
            ics({std::string("UID:a\nDTSTART;TZID=") + r.tzid + ":20240502T100000\nSUMMARY:Z"}));
        ASSERT_EQ(got.size(), 1u) << r.tzid;
        EXPECT_EQ(got[0].substr(0, got[0].find('|')), r.start) << r.tzid;
    }
}

TEST_F(Zones, FloatingTimesFollowXWrTimezoneElseLocal) {
    std::string body = "UID:f\nDTSTART:20240502T090000\nDTEND:20240502T093000\nSUMMARY:F";
    EXPECT_THAT(read_lines(ics({body})),
                ElementsAre("2024-05-02T09:00:00+02:00|2024-05-02T09:30:00+02:00|F|past"));
    EXPECT_THAT(read_lines(ics({body}, "X-WR-TIMEZONE:America/New_York\r\n")),
                ElementsAre("2024-05-02T09:00:00-04:00|2024-05-02T09:30:00-04:00|F|upcoming"));
    // Zoned and UTC times are not touched by it.
    EXPECT_THAT(read_lines(ics({"UID:u\nDTSTART:20240502T090000Z\nSUMMARY:U"},
                               "X-WR-TIMEZONE:America/New_York\r\n")),
                ElementsAre("2024-05-02T09:00:00+00:00|2024-05-02T10:00:00+00:00|U|past"));
    // An unknown X-WR-TIMEZONE leaves floating times local.
    EXPECT_THAT(read_lines(ics({body}, "X-WR-TIMEZONE:Nowhere/Town\r\n")),
                ElementsAre("2024-05-02T09:00:00+02:00|2024-05-02T09:30:00+02:00|F|past"));
}

TEST_F(Zones, SeriesAcrossDaylightSavingKeepsWallClock) {
    std::string series =
        "UID:w\nDTSTART;TZID=Europe/Berlin:20240104T093000\nDTEND;TZID=Europe/"
        "Berlin:20240104T100000\n"
        "RRULE:FREQ=WEEKLY;BYDAY=TH\nSUMMARY:Weekly";
    EXPECT_THAT(read_lines(ics({series}), "2024-03-28T08:00:00+01:00"),
                ElementsAre("2024-03-28T09:30:00+01:00|2024-03-28T10:00:00+01:00|Weekly|upcoming"));
    EXPECT_THAT(read_lines(ics({series}), "2024-04-04T08:00:00+02:00"),
                ElementsAre("2024-04-04T09:30:00+02:00|2024-04-04T10:00:00+02:00|Weekly|upcoming"));
}

TEST_F(Zones, UtcSeriesRecurOnTheXWrTimezoneWallClock) {
    // Written in UTC in winter (09:00Z = 10:00 in Berlin); the calendar's zone keeps it at 10:00.
    std::string series =
        "UID:w\nDTSTART:20240104T090000Z\nDTEND:20240104T093000Z\nRRULE:FREQ=WEEKLY\nSUMMARY:W";
    EXPECT_THAT(read_lines(ics({series}, "X-WR-TIMEZONE:Europe/Berlin\r\n")),
                ElementsAre("2024-05-02T10:00:00+02:00|2024-05-02T10:30:00+02:00|W|past"));
    // Without X-WR-TIMEZONE it recurs in UTC, as RFC 5545 has it.
    EXPECT_THAT(read_lines(ics({series})),
                ElementsAre("2024-05-02T09:00:00+00:00|2024-05-02T09:30:00+00:00|W|past"));
}

TEST_F(Zones, FloatingLengthIsWallClock) {
    // 01:30 to 03:30 across the October change: two wall-clock hours, three real ones that night.
    EXPECT_THAT(read_lines(ics({"UID:n\nDTSTART:20241020T013000\nDTEND:20241020T033000\nRRULE:FREQ="
                                "DAILY\nSUMMARY:N"}),
                           "2024-10-27T12:00:00+01:00"),
                ElementsAre("2024-10-27T01:30:00+02:00|2024-10-27T03:30:00+01:00|N|past",
                            "2024-10-28T01:30:00+01:00|2024-10-28T03:30:00+01:00|N|upcoming"));
}

TEST_F(Zones, WindowFollowsTheLocalZone) {
    std::string body =
        ics({"UID:a\nDTSTART:20240502T023000Z\nDTEND:20240502T030000Z\nSUMMARY:Early"});
    EXPECT_EQ(read_lines(body).size(), 1u);  // 04:30 in Berlin, today
    set_tz("America/Los_Angeles");           // 19:30 the day before in Los Angeles
    EXPECT_THAT(read_lines(body, "2024-05-02T12:00:00-07:00"), IsEmpty());
}

// ---------------------------------------------------------------- bad input

class BadInput : public Zones {};

TEST_F(BadInput, FailsTheCalendarWithAShortText) {
    const char* bodies[] = {
        "",
        "<html><body>Sign in</body></html>",
        "{\"items\": []}",
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:a\r\nDTSTART:20240502T100000Z\r\n",  // truncated
        "BEGIN:VEVENT\r\nEND:VEVENT\r\n",
    };
    for (std::string_view body : bodies) {
        try {
            events_from_ics(body, entry("c", "C"), "", at(NOW).utc);
            ADD_FAILURE() << "no failure for: " << body;
        } catch (const FeedError& e) {
            EXPECT_LT(std::string(e.what()).size(), 60u);
        }
    }
}

TEST_F(BadInput, BlanksAndByteOrderMarksBeforeTheCalendarArePassedOver) {
    const std::string feed = ics({"UID:a\nDTSTART:20240502T100000Z\nSUMMARY:A"});
    for (std::string prefix : {"\xEF\xBB\xBF", "\r\n\r\n", "   ", "\t\n \r\n", "\n\xEF\xBB\xBF",
                               "\xEF\xBB\xBF\r\n  ", " \xEF\xBB\xBF\xEF\xBB\xBF\n"}) {
        EXPECT_THAT(read_lines(prefix + feed),
                    ElementsAre("2024-05-02T10:00:00+00:00|2024-05-02T11:00:00+00:00|A|now"))
            << ::testing::PrintToString(prefix);
    }
    // Nothing but those is still no calendar, nor is other text before it.
    for (std::string body : {std::string(" \r\n\xEF\xBB\xBF\n"), "x\r\n" + feed, "\xEF\xBB" + feed})
        EXPECT_THROW(events_from_ics(body, entry("c", "C"), "", at(NOW).utc), FeedError);
}

TEST_F(BadInput, SkipsTheBadComponentOnly) {
    auto got = read_lines(ics({
        "UID:1\nDTSTART:2024050\nSUMMARY:Broken date",
        "UID:2\nDTSTART;TZID=Nowhere:garbage\nSUMMARY:Garbage",
        "UID:3\nDTSTART:20240502T100000Z\nDTEND:20240502T090000Z\nSUMMARY:Ends before it starts",
        "UID:4\nDTSTART:20240502T100000Z\nRRULE:FREQ=NONSENSE;COUNT=x\nSUMMARY:Bad rule",
        "UID:5\nDTSTART;X-BROKEN=\"unclosed:20240502T100000Z\nSUMMARY:Bad param",
        "UID:6\nDTSTART:20240502T130000Z\nDURATION:PT30M\nSUMMARY:Good",
        "no colon line\nUID:7\nDTSTART:20240502T140000Z\nSUMMARY:Good too",
    }));
    // An end before the start is still a meeting, shown from the earlier time to the later.
    EXPECT_THAT(
        got, ::testing::IsSupersetOf(
                 {"2024-05-02T09:00:00+00:00|2024-05-02T10:00:00+00:00|Ends before it starts|past",
                  "2024-05-02T13:00:00+00:00|2024-05-02T13:30:00+00:00|Good|upcoming",
                  "2024-05-02T14:00:00+00:00|2024-05-02T15:00:00+00:00|Good too|upcoming"}));
}

TEST_F(BadInput, MisnestedComponentsAreMendedQuietly) {
    // An END that closes nothing, an END:VEVENT that leaves a VALARM open, and END and BEGIN
    // with blanks or NULs before the colon or folded (libical ended the meeting at the first and
    // warned of the real END, and gave up on the whole feed at the second): each meeting keeps its
    // title, the other meetings of the feed stay, and nothing is printed.
    ::testing::internal::CaptureStderr();
    auto got = read_lines(ics({
        "UID:1\nDTSTART:20240502T100000Z\nEND:VALARM\nSUMMARY:Stray end",
        "UID:2\nDTSTART:20240502T110000Z\nSUMMARY:Open alarm\nBEGIN:VALARM\nACTION:DISPLAY",
        "UID:3\nDTSTART:20240502T130000Z\nSUMMARY:After",
        "UID:4\nDTSTART:20240502T140000Z\nEND   :VEVENT\nSUMMARY:Blank end",
        "UID:5\nDTSTART:20240502T150000Z\nBEGIN \t:VALARM\nSUMMARY:Blank begin",
        // libical reads NULs as blanks.
        std::string("UID:6\nDTSTART:20240502T160000Z\nEND\0\0:VTIMEZONE\nSUMMARY:Nul end", 62),
        // Folded: END:VEVENT once unfolded.
        "UID:7\nDTSTART:20240502T170000Z\nEN\n D:VEVENT\nSUMMARY:Folded end",
    }));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_THAT(
        got,
        ElementsAre("2024-05-02T10:00:00+00:00|2024-05-02T11:00:00+00:00|Stray end|now",
                    "2024-05-02T11:00:00+00:00|2024-05-02T12:00:00+00:00|Open alarm|upcoming",
                    "2024-05-02T13:00:00+00:00|2024-05-02T14:00:00+00:00|After|upcoming",
                    "2024-05-02T14:00:00+00:00|2024-05-02T15:00:00+00:00|Blank end|upcoming",
                    "2024-05-02T15:00:00+00:00|2024-05-02T16:00:00+00:00|Blank begin|upcoming",
                    "2024-05-02T16:00:00+00:00|2024-05-02T17:00:00+00:00|Nul end|upcoming",
                    "2024-05-02T17:00:00+00:00|2024-05-02T18:00:00+00:00|Folded end|upcoming"));
}

TEST_F(BadInput, AZoneChangingEveryMinuteIsReadByItsName) {
    // libical would work out 30 million changes before the first offset (minutes, gigabytes).
    // The zone is passed over: its name is an IANA one, so Lisbon's real offset applies.
    std::string zone =
        "BEGIN:VTIMEZONE\r\nTZID:Europe/Lisbon\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
        "TZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\nRRULE:FREQ=MINUTELY\r\nEND:STANDARD\r\n"
        "END:VTIMEZONE\r\n";
    EXPECT_THAT(
        read_lines(ics({"UID:m\nDTSTART;TZID=Europe/Lisbon:20240502T150000\nSUMMARY:M"}, zone)),
        ElementsAre("2024-05-02T15:00:00+01:00|2024-05-02T16:00:00+01:00|M|upcoming"));
    // The same when the minutes start only in 2100, and a meeting ends in 2300.
    std::string later = zone;
    later.replace(later.find("19700101"), 8, "21000101");
    EXPECT_THAT(read_lines(ics({"UID:m\nDTSTART;TZID=Europe/Lisbon:20240502T150000\n"
                                "DTEND;TZID=Europe/Lisbon:23000502T160000\nSUMMARY:M"},
                               later)),
                ElementsAre("2024-05-02T15:00:00+01:00|2300-05-02T16:00:00+01:00|M|upcoming"));
}

TEST_F(BadInput, CenturiesAwayKeepTheZonesRules) {
    // Summer and winter time still apply centuries on (read 400-year cycles back).
    EXPECT_THAT(read_lines(ics({"UID:a\nDTSTART;TZID=America/New_York:20240502T080000\n"
                                "DTEND;TZID=America/New_York:28010704T100000\nSUMMARY:Summer",
                                "UID:b\nDTSTART;TZID=America/New_York:20240502T090000\n"
                                "DTEND;TZID=America/New_York:30000115T100000\nSUMMARY:Winter"})),
                ElementsAre("2024-05-02T08:00:00-04:00|2801-07-04T10:00:00-04:00|Summer|upcoming",
                            "2024-05-02T09:00:00-04:00|3000-01-15T10:00:00-05:00|Winter|upcoming"));
    // A yearly series from the year 985 whose meetings each last a millennium: every one is
    // in progress, and reading them no longer makes libical work out a thousand years of
    // New York's clock changes once per meeting.
    auto got = read_lines(
        ics({"UID:c\nDTSTART:09850512T030000\nDTEND;TZID=America/New_York:20240310T033000\n"
             "RRULE:FREQ=YEARLY\nSUMMARY:Long"}));
    ASSERT_FALSE(got.empty());
    EXPECT_THAT(got.front(), ::testing::EndsWith("|Long|now"));
}

TEST_F(BadInput, AbsurdRulesStayCheap) {
    auto t0 = steady_clock::now();
    auto got = read_lines(ics({
        "UID:1\nDTSTART:19000101T080000Z\nDTEND:19000101T081500Z\nRRULE:FREQ=DAILY;COUNT="
        "2000000000\nSUMMARY:Huge count",
        "UID:2\nDTSTART:19000101T080000Z\nRRULE:FREQ=SECONDLY\nSUMMARY:Every second",
        "UID:3\nDTSTART:19000101T080000Z\nRRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30\nSUMMARY:Never",
        "UID:4\nDTSTART:20240101T080000Z\nRRULE:FREQ=MINUTELY;INTERVAL=1\nSUMMARY:Minutely",
        "UID:5\nDTSTART:20240502T110000Z\nSUMMARY:Plain",
    }));
    EXPECT_LT(steady_clock::now() - t0, seconds(5));
    EXPECT_THAT(got, ::testing::Contains(
                         "2024-05-02T11:00:00+00:00|2024-05-02T12:00:00+00:00|Plain|upcoming"));
    EXPECT_LE(got.size(), static_cast<size_t>(4 * MAX_OCCURRENCES_PER_SERIES + 10));
}

TEST_F(BadInput, OversizedBodyFails) {
    std::string body(MAX_FEED_BYTES + 1, 'x');
    EXPECT_THROW(events_from_ics(body, entry("c", "C"), "", at(NOW).utc), FeedError);
}

}  // namespace
}  // namespace quorvel::calendar_data::test
