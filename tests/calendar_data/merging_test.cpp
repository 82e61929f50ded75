// fetch_all over real HTTP from a loopback feed server; merging, clashes, restamping.
#include <chrono>
#include <random>

#include "fakes/feed_server.h"
#include "fakes/temp_home.h"
#include "helpers.h"
#include "support/text.h"

namespace quorvel::calendar_data::test {
namespace {

using namespace std::chrono;
using quorvel::testing::FeedAnswer;
using quorvel::testing::FeedServer;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Runs the fetch functions against a local HTTP server with the clock held at 08:00 in Berlin,
// 06:00 UTC, on 2 May 2024. GoogleTest builds a new fixture for each test, so served paths and hit
// counts do not carry over.
class Merging : public ZonedTest {
  protected:
    void SetUp() override {
        ZonedTest::SetUp();
        // The fetch functions take no current time as an argument, so the clock has to be pinned
        // for the feeds' fixed dates to fall inside the window.
        fix("2024-05-02T08:00:00+02:00");
    }
    FeedServer server;

    // Turns a path on the test server into a full address; the path still has to be given to
    // server.serve() before it is fetched.
    calendars::CalendarEntry cal(const std::string& id, const std::string& name,
                                 const std::string& path) {
        return entry(id, name, server.url(path));
    }
    // A feed with a single meeting. The UID joins title and start, so meetings that differ in
    // either get different ones. `extra` lands inside the event, after SUMMARY, and is meant for
    // further property lines.
    static std::string one(const std::string& start, const std::string& end,
                           const std::string& summary, const std::string& extra = "") {
        return ics({"UID:" + summary + start + "\nDTSTART:" + start + "\nDTEND:" + end +
                    "\nSUMMARY:" + summary + "\n" + extra});
    }
};

// Neither a disabled calendar nor one without an address counts as a failure: both are left out,
// and the result is empty with no error. The hit count shows that the disabled feed was not even
// asked.
TEST_F(Merging, NoEnabledCalendarMakesNoRequest) {
    auto off = cal("a", "A", "/a.ics");
    off.set("enabled", false);
    auto no_url = entry("b", "B", "");
    auto [events, error] = fetch_all({off, no_url});
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(server.total_hits(), 0);
    auto [none, none_error] = fetch_all({});
    EXPECT_THAT(none, IsEmpty());
    EXPECT_EQ(none_error, std::nullopt);
}

TEST_F(Merging, CalendarsAreReadAtOnceAndEveryFailureIsKeptInListOrder) {
    // The slow first feed answers last: its meeting still comes before the third's at the
    // same start, and the failures keep the list's order whichever failed first.
    FeedAnswer slow;
    slow.body = one("20240502T090000Z", "20240502T093000Z", "First");
    // Longer than the 200 ms of the failing feed, so that the order of arrival differs from the
    // order of the list for events and failures alike.
    slow.delay = std::chrono::milliseconds(300);
    server.serve("/slow.ics", slow);
    FeedAnswer late_failure;
    late_failure.body = "down";
    late_failure.status = 503;
    late_failure.delay = std::chrono::milliseconds(200);
    server.serve("/late.ics", late_failure);
    server.serve("/fast.ics", one("20240502T090000Z", "20240502T093000Z", "Third"));
    server.serve("/missing.ics", "gone", 404);
    server.serve("/html.ics", "<html>login</html>");

    FetchResult r =
        fetch_calendars({cal("s", "Slow", "/slow.ics"), cal("l", "Late", "/late.ics"),
                         cal("f", "Fast", "/fast.ics"), cal("m", "Missing", "/missing.ics"),
                         cal("h", "", "/html.ics")});
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0].summary, "First");
    EXPECT_EQ(r.events[1].summary, "Third");
    ASSERT_EQ(r.failures.size(), 3u);
    // The calendar with an empty name appears as "Calendar", here and in its failure text. "Late"
    // comes first although the other two failures answer without a delay.
    EXPECT_EQ(r.failing_names(), (std::vector<std::string>{"Late", "Missing", "Calendar"}));
    EXPECT_THAT(r.failures[0].text(), ::testing::StartsWith("Late: "));
    EXPECT_THAT(r.failures[0].text(), HasSubstr("503"));
    EXPECT_THAT(r.failures[1].text(), HasSubstr("404"));
    EXPECT_EQ(r.failures[2].text(), "Calendar: not an iCalendar feed");
    // Meetings came, so the refresh as a whole did not fail.
    EXPECT_EQ(r.error(), std::nullopt);
    // With two feeds held open for 200 and 300 ms, reading one calendar after another would never
    // get above one request in flight.
    EXPECT_GE(server.max_in_flight(), 2);
    EXPECT_LE(server.max_in_flight(), static_cast<int>(FETCH_THREADS));
}

// The upper limit is put to the test only while FETCH_THREADS is below the ten calendars used
// here; if it is raised, the list has to grow with it.
TEST_F(Merging, NoMoreThanTheThreadLimitAtOnce) {
    std::vector<calendars::CalendarEntry> list;
    for (int i = 0; i < 10; ++i) {
        FeedAnswer a;
        // A calendar without events is still a valid feed, so it must not show up among the
        // failures.
        a.body = ics({});
        // Holds each request open long enough for others to overlap with it. Instant answers could
        // leave the limit unreached.
        a.delay = std::chrono::milliseconds(50);
        server.serve("/" + std::to_string(i) + ".ics", a);
        list.push_back(
            cal(std::to_string(i), "C" + std::to_string(i), "/" + std::to_string(i) + ".ics"));
    }
    FetchResult r = fetch_calendars(list);
    EXPECT_TRUE(r.failures.empty());
    EXPECT_EQ(server.total_hits(), 10);
    EXPECT_LE(server.max_in_flight(), static_cast<int>(FETCH_THREADS));
}

TEST_F(Merging, FailuresAndTheirTexts) {
    server.serve("/ok.ics", one("20240502T090000Z", "20240502T100000Z", "Met"));
    server.serve("/empty.ics", ics({}));
    server.serve("/missing.ics", "gone", 404);
    server.serve("/broken.ics", "oops", 503);
    server.serve("/html.ics", "<html>login</html>");
    {
        // One calendar fails, but the other has a meeting, so the pair reports no error.
        auto [events, error] = fetch_all({cal("a", "A", "/missing.ics"), cal("b", "B", "/ok.ics")});
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].calendar_id, "b");
        EXPECT_EQ(error, std::nullopt);
    }
    {
        // Here the second calendar is read without trouble but has nothing to show. With no event
        // at all, the failure of the first is reported.
        auto [events, error] =
            fetch_all({cal("a", "A", "/missing.ics"), cal("b", "B", "/empty.ics")});
        EXPECT_THAT(events, IsEmpty());
        ASSERT_TRUE(error);
        EXPECT_THAT(*error, ::testing::StartsWith("A: "));
        EXPECT_THAT(*error, HasSubstr("404"));
    }
    {
        // When both fail, the error is that of the first in the list, not a joined text.
        auto [events, error] =
            fetch_all({cal("a", "A", "/broken.ics"), cal("b", "B", "/missing.ics")});
        ASSERT_TRUE(error);
        EXPECT_THAT(*error, ::testing::StartsWith("A: "));
        EXPECT_THAT(*error, HasSubstr("503"));
    }
    {
        // The server answers with success, so it is the body that makes this a failure: a login
        // page in place of a calendar.
        auto [events, error] = fetch_all({cal("h", "H", "/html.ics")});
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, "H: not an iCalendar feed");
    }
    {
        // An unnamed calendar, and a message cut to 60 characters (counted in code points).
        auto nameless = cal("n", "", "/missing.ics");
        // Removes the key altogether, which is a different case from the empty name used in other
        // tests; both are shown as "Calendar".
        nameless.json().erase("name");
        auto google = entry("g", "Team", "");
        google.set("kind", "google");
        google.set("account", "me@x.com");
        google.set("calendar_id", "primary");
        auto [events, error] = fetch_all({nameless, google});
        ASSERT_TRUE(error);
        EXPECT_THAT(*error, ::testing::StartsWith("Calendar: "));
        // The limit of 60 applies to the message alone; the calendar's name and the colon come on
        // top.
        EXPECT_LE(support::utf8_length(*error), std::string("Calendar: ").size() + 60);
        quorvel::testing::TempHome home;  // an empty token store: the account is not signed in
        auto [g_events, g_error] = fetch_all({google});
        EXPECT_EQ(g_error, "Team: me@x.com is not signed in.");
    }
    {
        // A connection refused fails the calendar too.
        auto [events, error] = fetch_all({entry("d", "Down", "http://127.0.0.1:1/x.ics")});
        ASSERT_TRUE(error);
        EXPECT_THAT(*error, ::testing::StartsWith("Down: "));
    }
}

// "Calendar: " is ten characters, so the whole may have 70. The length is counted in code points
// because a byte count would be larger for a text outside ASCII.
TEST_F(Merging, LongMessageIsCutAt60) {
    server.serve("/e.ics", "x", 500);
    auto [events, error] = fetch_all({cal("a", "", "/e.ics")});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->substr(0, 10), "Calendar: ");
    EXPECT_LE(support::utf8_length(*error), 70u);
}

// Events with the same title and the same instant are one meeting, whatever zone the start is
// written in: 05:00 in New York in May is 09:00 UTC. The copy of the calendar that comes first in
// the list stays.
TEST_F(Merging, DuplicatesKeepTheFirstCalendarsCopy) {
    server.serve("/a.ics", one("20240502T090000Z", "20240502T100000Z", "Sync",
                               "DESCRIPTION:https://meet.google.com/aaa"));
    // The same instant written in another zone.
    server.serve("/b.ics",
                 ics({"UID:x\nDTSTART;TZID=America/New_York:20240502T050000\nDTEND;TZID=America/"
                      "New_York:20240502T060000\n"
                      "SUMMARY:Sync\nDESCRIPTION:https://teams.microsoft.com/bbb",
                      "UID:y\nDTSTART:20240502T090000Z\nDTEND:20240502T093000Z\nSUMMARY:Other"}));
    auto b = cal("b", "B", "/b.ics");
    // Without a colour on the calendar its events have none; no default is filled in.
    b.json().erase("color");
    auto [events, error] = fetch_all({cal("a", "A", "/a.ics"), b});
    EXPECT_EQ(error, std::nullopt);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].summary, "Sync");
    EXPECT_EQ(events[0].calendar_id, "a");
    EXPECT_EQ(events[0].calendar_name, "A");
    EXPECT_EQ(events[0].color, "#8FB4FF");
    EXPECT_EQ(events[0].id, "a:2024-05-02T09:00:00+00:00:Sync");
    // The kept copy is taken whole. The link from the second calendar's copy is not merged in.
    EXPECT_EQ(events[0].join_url, "https://meet.google.com/aaa");
    EXPECT_EQ(events[1].summary, "Other");
    EXPECT_EQ(events[1].color, std::nullopt);
    // Sync runs from 09:00 to 10:00 UTC and Other from 09:00 to 09:30, so the two clash although
    // they come from different calendars.
    EXPECT_TRUE(events[0].clashes);
    EXPECT_TRUE(events[1].clashes);
}

// Both feeds list their later meeting first, so the order has to come from sorting. At 09:00 the
// two starts are equal and the order of the calendars decides, which an unstable sort would not
// guarantee.
TEST_F(Merging, SortedByStartStably) {
    server.serve("/a.ics", ics({"UID:1\nDTSTART:20240502T110000Z\nSUMMARY:Late",
                                "UID:2\nDTSTART:20240502T090000Z\nSUMMARY:Same start A"}));
    server.serve("/b.ics", ics({"UID:3\nDTSTART:20240502T090000Z\nSUMMARY:Same start B",
                                "UID:4\nDTSTART:20240502T070000Z\nSUMMARY:Early"}));
    auto [events, error] = fetch_all({cal("a", "A", "/a.ics"), cal("b", "B", "/b.ics")});
    std::vector<std::string> titles;
    for (auto& e : events) titles.push_back(e.summary);
    EXPECT_THAT(titles, ElementsAre("Early", "Same start A", "Same start B", "Late"));
}

// Many meetings of one start, as a busy shared calendar has: a title repeated within the
// start goes, however many others share it; the same title at another start stays.
TEST_F(Merging, DuplicatesAmongManyOfOneStart) {
    // Builds an event directly, without a feed. It has no length, since this test looks at nothing
    // but start, title and calendar.
    auto meeting = [](const char* calendar, const char* start, std::string title) {
        Event e;
        e.calendar_id = calendar;
        e.summary = std::move(title);
        e.start = at(start);
        e.end = e.start;
        return e;
    };
    const char* nine = "2024-05-02T09:00:00Z";
    // The same checks on a short and a long run of equal starts, so that a different way of
    // finding repeats in large groups would be covered too.
    for (size_t many : {3, 40}) {
        FetchResult partial;
        // Calendar b has not answered yet, so its earlier events may stand in for it. Those of c
        // may not, which is why "Gone" must not appear.
        partial.pending = {"b"};
        std::vector<std::string> expected = {"Early"};
        for (size_t i = 0; i < many; ++i) {
            partial.events.push_back(meeting("a", nine, "T" + std::to_string(i)));
            expected.push_back("T" + std::to_string(i));
        }
        partial.events.push_back(meeting("a", nine, "T0"));
        // Put at the front on purpose: it is the latest meeting, so the result is right only if
        // the merged list is sorted. It shares its title with one at 09:00 and must survive,
        // because the starts differ.
        partial.events.insert(partial.events.begin(),
                              meeting("a", "2024-05-02T10:00:00Z", "T" + std::to_string(many - 1)));
        // T1 is already there from calendar a at the same start, so b's copy goes. "New" comes
        // twice and stays once. "Early" has to move ahead of everything. With three meetings the
        // result is Early, T0, T1, T2, New and the T2 at 10:00.
        std::vector<Event> earlier = {meeting("b", nine, "T1"), meeting("c", nine, "Gone"),
                                      meeting("b", nine, "New"), meeting("b", nine, "New"),
                                      meeting("b", "2024-05-02T08:00:00Z", "Early")};
        expected.push_back("New");
        expected.push_back("T" + std::to_string(many - 1));  // at 10:00
        FetchResult got = with_earlier_events(std::move(partial), earlier);
        std::vector<std::string> titles;
        for (auto& e : got.events) titles.push_back(e.summary);
        EXPECT_EQ(titles, expected) << many;
        // The titles alone cannot tell the two meetings of the same name apart, so the start of
        // the last one is checked as well.
        EXPECT_EQ(got.events.back().start.utc, at("2024-05-02T10:00:00Z").utc);
    }
}

// Sets only the times, which is what marking clashes and restamping need here.
Event span(const char* start, const char* end) {
    Event e;
    e.start = at(start);
    e.end = at(end);
    return e;
}

// Two meetings clash when each starts before the other ends. Meetings that merely touch at 11:00
// do not. In the third row the long meeting clashes with both short ones, which do not overlap
// each other. In the last row a meeting of no length at 10:00 sits on the other's start, and 10:00
// is not before 10:00, so neither is marked.
TEST_F(Merging, Clashes) {
    struct Row {
        std::vector<std::pair<const char*, const char*>> spans;
        std::vector<bool> clashes;
    } rows[] = {
        {{{"2024-05-02T10:00:00Z", "2024-05-02T11:00:00Z"},
          {"2024-05-02T11:00:00Z", "2024-05-02T11:30:00Z"}},
         {false, false}},
        {{{"2024-05-02T10:00:00Z", "2024-05-02T11:00:00Z"},
          {"2024-05-02T10:30:00Z", "2024-05-02T10:45:00Z"}},
         {true, true}},
        {{{"2024-05-02T10:00:00Z", "2024-05-02T12:00:00Z"},
          {"2024-05-02T10:15:00Z", "2024-05-02T10:30:00Z"},
          {"2024-05-02T11:00:00Z", "2024-05-02T11:30:00Z"}},
         {true, true, true}},
        {{{"2024-05-02T10:00:00Z", "2024-05-02T10:00:00Z"},
          {"2024-05-02T10:00:00Z", "2024-05-02T11:00:00Z"}},
         {false, false}},
    };
    for (auto& r : rows) {
        std::vector<Event> events;
        for (auto& [s, e] : r.spans) events.push_back(span(s, e));
        events[0].clashes = true;  // stale marks are cleared
        mark_clashes(events);
        for (size_t i = 0; i < events.size(); ++i)
            EXPECT_EQ(events[i].clashes, r.clashes[i]) << r.spans[0].first << " #" << i;
    }
}

// Against the definition, pair by pair, on random days of meetings: equal starts, meetings
// of no length, long ones spanning many others.
TEST_F(Merging, ClashesMatchEveryPairCompared) {
    // A fixed seed gives the same days on each run, so a failing round can be repeated.
    std::mt19937 random(7);
    TimePoint day = at("2024-05-02T00:00:00Z").utc;
    for (int round = 0; round < 300; ++round) {
        // From 0 to 11 meetings, so the empty list and the single meeting come up as well.
        std::vector<Event> events(random() % 12);
        for (auto& e : events) {
            // Starts fall on quarter hours within twelve hours, which makes equal starts and
            // touching ends common. About a quarter of the meetings are given no length outright;
            // the rest last up to 19 quarter hours, or 4 h 45 min.
            int start = static_cast<int>(random() % 48),
                length = static_cast<int>(random() % 4 == 0 ? 0 : random() % 20);
            e.start.utc = day + minutes(15 * start);
            e.end.utc = day + minutes(15 * (start + length));
        }
        // mark_clashes is given the meetings in order of start, as a fetch returns them, and the
        // random ones have to be brought into that order first.
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.start.utc < b.start.utc; });
        mark_clashes(events);
        for (size_t i = 0; i < events.size(); ++i) {
            // The plain definition, comparing each meeting with all the others. It is slow but
            // easy to check by eye, which is what makes it a useful measure for mark_clashes.
            bool expected = false;
            for (size_t j = 0; j < events.size(); ++j)
                if (j != i && events[j].start.utc < events[i].end.utc &&
                    events[i].start.utc < events[j].end.utc)
                    expected = true;
            ASSERT_EQ(events[i].clashes, expected) << "round " << round << " #" << i;
        }
    }
}

// The status is worked out again from the clock while the events stay the same, so a list read
// earlier can be brought up to date without fetching. The start belongs to the meeting and the end
// does not: 10:00:00 is already "now" and 11:00:00 is already "past".
TEST_F(Merging, Restamp) {
    std::vector<Event> events = {span("2024-05-02T10:00:00Z", "2024-05-02T11:00:00Z")};
    support::fix_clock(at("2024-05-02T09:59:59Z").utc);
    EXPECT_EQ(restamp(events)[0].status, EventStatus::Upcoming);
    support::fix_clock(at("2024-05-02T10:00:00Z").utc);
    EXPECT_EQ(restamp(events)[0].status, EventStatus::Now);
    support::fix_clock(at("2024-05-02T11:00:00Z").utc);
    EXPECT_EQ(restamp(events)[0].status, EventStatus::Past);
}

// ---------------------------------------------------------------- HTTP behaviour

TEST_F(Merging, RedirectsSlowBodiesAndEndlessBodies) {
    server.serve("/real.ics", one("20240502T090000Z", "20240502T100000Z", "Moved"));
    FeedAnswer redirect;
    redirect.status = 302;
    redirect.location = server.url("/real.ics");
    server.serve("/old.ics", redirect);
    // fetch_one reads a single calendar and throws on failure, whereas fetch_all turns a failure
    // into its error text.
    auto got = fetch_one(cal("r", "R", "/old.ics"));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary, "Moved");

    FeedAnswer to_file;
    to_file.status = 301;
    // A redirect may not lead from HTTP to a local file; following this one has to fail, not read
    // the file.
    to_file.location = "file:///etc/passwd";
    server.serve("/file.ics", to_file);
    EXPECT_ANY_THROW(fetch_one(cal("f", "F", "/file.ics")));

    // Slow, but never silent for long: read whole (the time-out is per wait, not per transfer).
    FeedAnswer slow;
    slow.body = one("20240502T090000Z", "20240502T100000Z", "Slow");
    // Pieces of 16 bytes, 20 ms apart, so the body needs many short waits to arrive.
    slow.piece_size = 16;
    slow.piece_delay = milliseconds(20);
    server.serve("/slow.ics", slow);
    auto t0 = steady_clock::now();
    EXPECT_EQ(fetch_one(cal("s", "S", "/slow.ics")).size(), 1u);
    // Confirms that the server really did send slowly: more than seven waits of 20 ms are needed
    // to pass 150 ms. Without this, a body sent in one go would pass too.
    EXPECT_GT(steady_clock::now() - t0, milliseconds(150));

    // The body begins like a real calendar but never finishes. The fetch has to give up by itself
    // and report a failure; if it waited for the end, the test would hang.
    FeedAnswer endless;
    endless.body = "BEGIN:VCALENDAR\r\n" + std::string(1 << 20, 'X') + "\r\n";
    endless.endless = true;
    server.serve("/endless.ics", endless);
    auto [events, error] = fetch_all({cal("e", "Endless", "/endless.ics")});
    ASSERT_TRUE(error);
    EXPECT_THAT(*error, ::testing::StartsWith("Endless: "));
}

TEST_F(Merging, TheOwnerOfAGoogleAddressDeclines) {
    // describe() takes the owner from a Google Calendar address; the reader trims and lower-cases
    // it.
    std::string body =
        ics({"UID:1\nDTSTART:20240502T090000Z\nSUMMARY:Declined\nATTENDEE;PARTSTAT=DECLINED:mailto:"
             "Jane.Doe@Example.com",
             "UID:2\nDTSTART:20240502T100000Z\nSUMMARY:Kept\nATTENDEE;PARTSTAT=ACCEPTED:mailto:"
             "jane.doe@example.com"});
    auto events = events_from_ics(body, entry("g", "G"), "jane.doe@example.com", support::now());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].summary, "Kept");
}

// The user's addresses on a feed that names no owner: those the preferences name and those the
// list's other calendars reveal (a Google address's owner, a Google calendar's account, here
// of calendars switched off), without regard to case.
TEST_F(Merging, DeclinesUnderAnyOfTheUsersAddressesStayOut) {
    quorvel::testing::TempHome home;
    server.serve("/team.ics",
                 ics({"UID:1\nDTSTART:20240502T090000Z\nSUMMARY:Named\nATTENDEE;PARTSTAT=DECLINED:"
                      "mailto:Me@Work.example",
                      "UID:2\nDTSTART:20240502T093000Z\nSUMMARY:Owner\nATTENDEE;PARTSTAT="
                      "DECLINED:mailto:jane.doe@example.com",
                      "UID:3\nDTSTART:20240502T100000Z\nSUMMARY:Account\nATTENDEE;PARTSTAT="
                      "DECLINED:mailto:ann@acme.example",
                      "UID:4\nDTSTART:20240502T103000Z\nSUMMARY:Kept\nATTENDEE;PARTSTAT="
                      "DECLINED:mailto:someone@else.example\nATTENDEE;PARTSTAT=ACCEPTED:mailto:"
                      "me@work.example"}));
    // The owner stands in the path with its @ written as %40, so it has to be decoded before it
    // can match an attendee.
    auto google_feed = entry("gf", "Jane",
                             "https://calendar.google.com/calendar/ical/"
                             "Jane.Doe%40example.com/private-abc/basic.ics");
    // Switched off, the calendar is not read, but its address still tells who the user is. Callers
    // therefore have to pass the whole list, not just the enabled calendars.
    google_feed.set("enabled", false);
    support::ordered_json account = support::ordered_json::object();
    account["id"] = "ga";
    account["kind"] = "google";
    account["name"] = "Ann";
    account["enabled"] = false;
    account["account"] = "Ann@Acme.example";
    account["calendar_id"] = "primary";
    calendars::CalendarList list = {cal("t", "Team", "/team.ics"), google_feed,
                                    calendars::CalendarEntry(account)};

    // The running app's read and the one-shot verbs' read (which gives up at a deadline).
    auto titles = [&] {
        std::vector<std::string> out;
        for (const auto& e : fetch_all(list).first) out.push_back(e.summary);
        std::vector<std::string> within;
        for (const auto& e : fetch_calendars_within(list, std::chrono::seconds(15)).events)
            within.push_back(e.summary);
        // Both ways of reading must leave out the same meetings, so each call of this helper also
        // compares the two.
        EXPECT_EQ(within, out);
        return out;
    };
    EXPECT_EQ(titles(), (std::vector<std::string>{"Named", "Kept"}));
    // The spaces and capitals must not matter. "Kept" survives this as well: the one who declined
    // it is somebody else, and the user accepted.
    set_my_addresses({" ME@work.example "});
    EXPECT_EQ(titles(), (std::vector<std::string>{"Kept"}));
    // Alone, the team feed knows only the named address.
    EXPECT_EQ(fetch_all({list[0]}).first.size(), 3u);
    // The addresses are remembered between calls, so they are cleared here for the tests that
    // follow. With none known, the team feed shows its four meetings again.
    set_my_addresses({});
    EXPECT_EQ(fetch_all({list[0]}).first.size(), 4u);
}

}  // namespace
}  // namespace quorvel::calendar_data::test
