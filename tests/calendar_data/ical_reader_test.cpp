/*
 * Checks what the event reader makes of calendar text: which components it lists for a window of
 * two local days, and with what fields, times and status. Each test writes an iCalendar body with
 * ics(), and read() hands it to events_from_ics with one calendar entry, an owner address and a
 * pinned current time. read_lines() flattens the result to start|end|summary|status text, so a
 * whole list can be compared at once. Single events come first, then series with overrides,
 * exceptions and extra dates. The window follows from the current time, so the dates in the bodies
 * fit only the NOW below.
 */
#include <libical/ical.h>

#include <chrono>

#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using namespace std::chrono;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Now: Thursday 2024-05-02 12:00 in Berlin; the window is 2024-05-02 00:00+02:00 .. 2024-05-04
// 00:00+02:00.
const char* NOW = "2024-05-02T12:00:00+02:00";

class Reader : public ZonedTest {
  protected:
    // The owner matters only where an attendee has declined, so tests about other things can leave
    // it alone. A test that moves `now` to another day moves the window too, and its events may
    // drop out of the list.
    std::vector<Event> read(const std::string& body, const std::string& owner = "owner@example.com",
                            const char* now = NOW) {
        return events_from_ics(body, entry("cal1", "Work"), owner, at(now).utc);
    }
    // Passes an empty owner, so a test of declined invitations has to go through read() instead.
    std::vector<std::string> read_lines(const std::string& body, const char* now = NOW) {
        return lines(read(body, "", now));
    }
};

// Summer time from the last Sunday of March, standard time from the last Sunday of October. With
// these rules 10:00 in Berlin is +01:00 in January and +02:00 in May, which the weekly series
// below depends on.
const std::string BERLIN_TZ =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/"
    "Berlin\r\nBEGIN:DAYLIGHT\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
    "TZNAME:CEST\r\nDTSTART:19700329T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\nEND:"
    "DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nDTSTART:"
    "19701025T030000\r\n"
    "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

TEST_F(Reader, SingleEventFields) {
    auto ev = read(
        ics({"UID:1\nDTSTART:20240502T080000Z\nDTEND:20240502T090000Z\nSUMMARY:Planning\n"
             "LOCATION:  Room 4  \nDESCRIPTION:Join at https://meet.google.com/abc-defg-hij now"}));
    ASSERT_EQ(ev.size(), 1u);
    // The id is built from calendar id, start and title, not from the UID, so it changes when a
    // meeting is moved or renamed.
    EXPECT_EQ(ev[0].id, "cal1:2024-05-02T08:00:00+00:00:Planning");
    EXPECT_EQ(ev[0].calendar_id, "cal1");
    EXPECT_EQ(ev[0].calendar_name, "Work");
    EXPECT_EQ(ev[0].color, "#8FB4FF");
    EXPECT_EQ(ev[0].summary, "Planning");
    // NOW is 10:00 UTC and this meeting ended at 09:00 UTC.
    EXPECT_EQ(ev[0].status, EventStatus::Past);
    EXPECT_EQ(ev[0].location, "Room 4");
    // The link ends at the space, so the word after it in the description is not taken along.
    EXPECT_EQ(ev[0].join_url, "https://meet.google.com/abc-defg-hij");
    EXPECT_THAT(ev[0].attendees, IsEmpty());
    EXPECT_EQ(ev[0].uid, "1");
}

// In UTC the window runs from 22:00 on 1 May to 22:00 on 3 May. An event with a length is listed
// when it ends after the first instant and starts before the second. One without a length is
// judged by its start alone, which may equal the first instant but not the second.
TEST_F(Reader, WindowEdges) {
    // Overlap with [2024-05-02 00:00+02, 2024-05-04 00:00+02).
    struct Row {
        const char* start;
        // A missing DTEND counts as no length here, although the event is later shown as an hour
        // long: the row starting at 21:59:59 would reach into the window if that hour counted, yet
        // it is not listed.
        const char* end;  // "" for no DTEND
        bool listed;
    } rows[] = {
        {"20240501T210000Z", "20240501T220000Z", false},  // ends exactly at the window's start
        {"20240501T210000Z", "20240501T220001Z", true},   // still running at the start
        {"20240503T215959Z", "20240503T230000Z", true},   // starts just before the end
        {"20240503T220000Z", "20240503T230000Z", false},  // starts at the window's end
        {"20240501T220000Z", "", true},                   // no length, starts at the window's start
        {"20240501T215959Z", "", false},                  // no length, just before
        {"20240503T215959Z", "", true},
        {"20240503T220000Z", "", false},
        {"20240501T230000Z", "20240501T230000Z",
         true},  // DTEND equal to DTSTART: no length, inside
    };
    for (const auto& r : rows) {
        std::string body = std::string("UID:x\nSUMMARY:E\nDTSTART:") + r.start + "\n" +
                           (*r.end ? std::string("DTEND:") + r.end + "\n" : "");
        EXPECT_EQ(read(ics({body})).size(), r.listed ? 1u : 0u) << r.start << " " << r.end;
    }
}

// NOW is 12:00 in Berlin, so the floating meeting, taken to end at 10:00 local, is past. A start
// written in UTC keeps its +00:00 offset in the output; it is not rewritten to local time.
TEST_F(Reader, StatusRuleAndNoEnd) {
    // Floating 09:00 is 09:00 local; without DTEND it ends an hour later.
    EXPECT_THAT(read_lines(ics({"UID:f\nDTSTART:20240502T090000\nSUMMARY:Floating"})),
                ElementsAre("2024-05-02T09:00:00+02:00|2024-05-02T10:00:00+02:00|Floating|past"));
    EXPECT_THAT(
        read_lines(ics({"UID:s\nDTSTART:20240502T100000Z\nDTEND:20240502T110000Z\nSUMMARY:S"})),
        ElementsAre("2024-05-02T10:00:00+00:00|2024-05-02T11:00:00+00:00|S|now"));
    // At exactly the start "now"; at exactly the end "past".
    EXPECT_EQ(read(ics({"UID:s\nDTSTART:20240502T100000Z\nDTEND:20240502T110000Z\nSUMMARY:S"}), "",
                   "2024-05-02T10:00:00Z")[0]
                  .status,
              EventStatus::Now);
    EXPECT_EQ(read(ics({"UID:s\nDTSTART:20240502T100000Z\nDTEND:20240502T110000Z\nSUMMARY:S"}), "",
                   "2024-05-02T11:00:00Z")[0]
                  .status,
              EventStatus::Past);
}

// The dated components all lie inside the window, so the ones missing from the result were dropped
// for what they are: an all-day event, a cancelled one, one without a start, and one the owner
// declined. The declined one also differs from the owner's address in letter case and has trailing
// spaces, and must still match.
TEST_F(Reader, SkippedComponents) {
    auto ev = read(ics({
        "UID:a\nDTSTART;VALUE=DATE:20240502\nDTEND;VALUE=DATE:20240503\nSUMMARY:All day",
        "UID:b\nDTSTART:20240502T140000Z\nSUMMARY:Cancelled\nSTATUS:cancelled",
        "UID:c\nSUMMARY:No start",
        "UID:d\nDTSTART:20240502T150000Z\nSUMMARY:Declined\n"
        "ATTENDEE;PARTSTAT=declined:mailto:OWNER@Example.com   ",
        "UID:e\nDTSTART:20240502T160000Z\nSUMMARY:Kept",
    }));
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].summary, "Kept");
}

// A missing SUMMARY and an empty one are different cases: the first is shown as "Untitled", the
// second stays empty.
TEST_F(Reader, UntitledAndEmptySummary) {
    auto ev =
        read(ics({"UID:a\nDTSTART:20240502T140000Z", "UID:b\nDTSTART:20240502T150000Z\nSUMMARY:"}));
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0].summary, "Untitled");
    // The placeholder title does not enter the id, which ends in an empty title after the last
    // colon.
    EXPECT_EQ(ev[0].id, "cal1:2024-05-02T14:00:00+00:00:");
    EXPECT_EQ(ev[1].summary, "");
}

// A location that is nothing but a meeting link becomes the join link and leaves no location
// behind. The %3a in it stays encoded.
TEST_F(Reader, LocationThatIsALink) {
    auto ev =
        read(ics({"UID:a\nDTSTART:20240502T140000Z\nSUMMARY:T\nLOCATION:https://"
                  "teams.microsoft.com/l/meetup-join/19%3a"}));
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].location, std::nullopt);
    EXPECT_EQ(ev[0].join_url, "https://teams.microsoft.com/l/meetup-join/19%3a");
}

// ---------------------------------------------------------------- recurrence

TEST_F(Reader, WeeklySeriesWithMovedAndCancelledOverrides) {
    // The series starts in winter, when 10:00 in Berlin is 09:00 UTC. The May occurrences are
    // expected at 10:00+02:00, which is 08:00 UTC, so the expansion has to keep the wall clock and
    // not the UTC hour.
    std::string series =
        "UID:w\nDTSTART;TZID=Europe/Berlin:20200102T100000\nDTEND;TZID=Europe/"
        "Berlin:20200102T103000\n"
        "RRULE:FREQ=WEEKLY;BYDAY=TH,FR\nSUMMARY:Weekly";
    // Friday's occurrence moved to 15:00; Thursday's left alone.
    EXPECT_THAT(
        read_lines(ics({series,
                        "UID:w\nRECURRENCE-ID;TZID=Europe/Berlin:20240503T100000\n"
                        "DTSTART;TZID=Europe/Berlin:20240503T150000\nDTEND;TZID=Europe/"
                        "Berlin:20240503T160000\n"
                        "SUMMARY:Weekly (moved)"},
                       BERLIN_TZ)),
        ElementsAre("2024-05-02T10:00:00+02:00|2024-05-02T10:30:00+02:00|Weekly|past",
                    "2024-05-03T15:00:00+02:00|2024-05-03T16:00:00+02:00|Weekly (moved)|upcoming"));
    // Cancelled, in any letter case.
    for (const char* status : {"CANCELLED", "Cancelled", "cancelled"}) {
        // A cancelled override must also take away the occurrence it stands for. If it were merely
        // skipped like a cancelled single event, the series would still produce Friday at 10:00.
        EXPECT_THAT(
            read_lines(
                ics({series,
                     std::string(
                         "UID:w\nRECURRENCE-ID;TZID=Europe/Berlin:20240503T100000\n"
                         "DTSTART;TZID=Europe/Berlin:20240503T100000\nSUMMARY:Weekly\nSTATUS:") +
                         status},
                    BERLIN_TZ)),
            ElementsAre("2024-05-02T10:00:00+02:00|2024-05-02T10:30:00+02:00|Weekly|past"))
            << status;
    }
}

TEST_F(Reader, OverridesMovingIntoAndOutOfTheWindow) {
    std::string series =
        "UID:w\nDTSTART:20240101T090000Z\nDTEND:20240101T093000Z\nRRULE:FREQ=WEEKLY;BYDAY="
        "TH\nSUMMARY:Sync";
    // Thursday 2 May moved out to Monday 6 May; Thursday 25 April moved into Friday 3 May.
    auto got = read_lines(ics({series,
                               "UID:w\nRECURRENCE-ID:20240502T090000Z\nDTSTART:"
                               "20240506T090000Z\nDTEND:20240506T093000Z\nSUMMARY:Out",
                               "UID:w\nRECURRENCE-ID:20240425T090000Z\nDTSTART:"
                               "20240503T130000Z\nDTEND:20240503T133000Z\nSUMMARY:In"}));
    // RECURRENCE-ID says which occurrence is replaced, and the override's own DTSTART says whether
    // it is listed. So 2 May vanishes though its replacement lies outside the window, and the
    // replacement of 25 April is listed though the original lay outside.
    EXPECT_THAT(got,
                ElementsAre("2024-05-03T13:00:00+00:00|2024-05-03T13:30:00+00:00|In|upcoming"));
}

TEST_F(Reader, ExdateRdateAndStartedBeforeWindow) {
    auto got = read_lines(ics({
        "UID:d\nDTSTART:20230101T080000Z\nDTEND:20230101T083000Z\nRRULE:FREQ=DAILY\nEXDATE:"
        "20240503T080000Z\nSUMMARY:Daily",
        "UID:r\nDTSTART:20240101T120000Z\nDTEND:20240101T130000Z\nRDATE:20240503T120000Z,"
        "20240601T120000Z\nSUMMARY:Rdate",
        // A weekly all-night job that began Wednesday evening and runs into Thursday.
        "UID:n\nDTSTART:20240103T200000Z\nDTEND:20240104T020000Z\nRRULE:FREQ=WEEKLY\nSUMMARY:Night",
        // A series that ended before the window.
        "UID:e\nDTSTART:20240101T100000Z\nDTEND:20240101T110000Z\nRRULE:FREQ=DAILY;UNTIL="
        "20240430T100000Z\nSUMMARY:Ended",
        // A COUNT series still running, and one used up.
        "UID:c\nDTSTART:20240420T070000Z\nDTEND:20240420T071500Z\nRRULE:FREQ=DAILY;COUNT="
        "20\nSUMMARY:Count",
        "UID:c2\nDTSTART:20240420T070000Z\nDTEND:20240420T071500Z\nRRULE:FREQ=DAILY;COUNT="
        "5\nSUMMARY:Used up",
    }));
    // Daily loses 3 May to EXDATE. Rdate keeps 3 May, while 1 June is too late. Night starts
    // before the window but ends at 02:00 UTC inside it. Count reaches its 13th and 14th
    // occurrences on 2 and 3 May, whereas the series of five ended on 24 April. The order of the
    // events is not checked here.
    EXPECT_THAT(got, ::testing::UnorderedElementsAre(
                         "2024-05-01T20:00:00+00:00|2024-05-02T02:00:00+00:00|Night|past",
                         "2024-05-02T07:00:00+00:00|2024-05-02T07:15:00+00:00|Count|past",
                         "2024-05-03T07:00:00+00:00|2024-05-03T07:15:00+00:00|Count|upcoming",
                         "2024-05-02T08:00:00+00:00|2024-05-02T08:30:00+00:00|Daily|past",
                         "2024-05-03T12:00:00+00:00|2024-05-03T13:00:00+00:00|Rdate|upcoming"));
}

}  // namespace
}  // namespace quorvel::calendar_data::test
