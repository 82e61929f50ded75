// The Calendar API reader against the loopback fake Google, with a real token store in a
// temporary HOME; and `quorvel events` reading a Google calendar beside an iCal feed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "fakes/fake_google.h"
#include "fakes/feed_server.h"
#include "fakes/temp_home.h"
#include "helpers.h"
#include "support/settings.h"

namespace quorvel::calendar_data::test {
namespace {

using quorvel::testing::FakeGoogle;
using quorvel::testing::FeedServer;
using quorvel::testing::TempHome;
using support::ordered_json;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Serves both as the signed-in account and, in many tests, as the calendar id, so
// `google_entry("g1", "Team", ANN, ANN)` is the account's own calendar. The lower-case spelling
// matters: other tests give the same address in capitals or with spaces around it and expect it to
// match.
constexpr const char* ANN = "ann@example.com";
// The slash and the at sign are there on purpose. Both must be percent-encoded inside one path
// segment, giving `ops%2Fteam%40group.calendar.google.com`; a bare slash would split the id in
// two.
constexpr const char* TEAM = "ops/team@group.calendar.google.com";
// The same instant as 07:10 UTC. The expected statuses follow from it: a meeting from 09:00 to
// 10:00 local time is "now", one from 09:30 is "upcoming", and one that ends at 09:10 is "past".
constexpr const char* NOW = "2024-05-02T09:10:00+02:00";

// An empty colour, account or calendar id leaves its key out of the entry, which is how tests
// build incomplete entries. The name is different: it is written even when empty, so a test that
// needs the key absent has to erase it itself.
calendars::CalendarEntry google_entry(const std::string& id, const std::string& name,
                                      const std::string& account, const std::string& calendar_id,
                                      const std::string& color = "#FFB37A") {
    ordered_json j = ordered_json::object();
    j["id"] = id;
    j["kind"] = "google";
    j["name"] = name;
    j["source"] = "Google Calendar";
    if (!color.empty()) j["color"] = color;
    j["enabled"] = true;
    if (!account.empty()) j["account"] = account;
    if (!calendar_id.empty()) j["calendar_id"] = calendar_id;
    return calendars::CalendarEntry(j);
}

// An events-list item as the API gives it, with `patch` merged in (a null removes a key).
ordered_json item(const std::string& id, const std::string& summary, const std::string& start,
                  const std::string& end, const ordered_json& patch = ordered_json::object()) {
    // The braces become objects because each inner list is a pair that starts with a string. An
    // empty `id` or `summary` is still written as an empty string; to drop the key, pass null for
    // it in `patch`.
    ordered_json j = {{"kind", "calendar#event"},
                      {"etag", "\"3421350000000000\""},
                      {"id", id},
                      {"status", "confirmed"},
                      {"htmlLink", "https://www.google.com/calendar/event?eid=" + id},
                      {"summary", summary},
                      {"start", {{"dateTime", start}, {"timeZone", "Europe/Berlin"}}},
                      {"end", {{"dateTime", end}, {"timeZone", "Europe/Berlin"}}},
                      {"iCalUID", id + "@google.com"},
                      {"eventType", "default"}};
    // A merge patch goes down into nested objects but replaces lists whole. So `{"start": {"date":
    // "2024-05-02", "dateTime": null}}` removes the time and adds the date while `timeZone` stays,
    // and `{"start": null}` removes the start altogether.
    j.merge_patch(patch);
    return j;
}

// Keeps the order and any duplicates of the input, so a match with ElementsAre also checks the
// sorting and the merging.
std::vector<std::string> summaries(const std::vector<Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e.summary);
    return out;
}

// A port on 127.0.0.1 where nothing listens.
int closed_port() {
    // Binding reserves a port number without listening on it. Once the socket is closed, a
    // connection to that port is refused at once, which gives a network failure that needs no
    // outside host and no timeout.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The braces zero the whole struct, and port 0 asks the kernel to choose a free port. The
    // number is known only after `getsockname`.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // `getsockname` reads this as the size of the buffer before it writes the real length back, so
    // it must be set first.
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    // The kernel gives the port in network byte order, and the URL needs it in host order.
    return ntohs(a.sin_port);
}

// Each test gets a new object of this class, and so its own home folder, fake server and token
// store. The clock, the zone and the settings live outside the object, so SetUp sets them and
// TearDown puts the settings back. `grant` holds the token that the reader is expected to send; a
// test that signs in again and compares tokens must store the new grant there.
class GoogleReader : public ZonedTest {
  protected:
    // The order counts. The clock is fixed before `sign_in`, because the expiry is worked out from
    // `support::now()`, and the account is added to the fake before the calendar that belongs to
    // it.
    void SetUp() override {
        ZonedTest::SetUp();
        fix(NOW);
        google.use_in_settings("example.com");
        google.add_account(ANN);
        google.add_calendar(ANN, {{"id", TEAM}, {"summary", "Ops"}, {"accessRole", "reader"}});
        // One hour past the fixed instant, so the stored token is still good and a plain read goes
        // straight to the calendar without asking for a new one.
        grant = sign_in(ANN, support::to_seconds(support::now()) + 3600);
    }
    // The settings still point at this test's fake server, or at whatever address the test put
    // there, so they are reset before the next test can use them.
    void TearDown() override {
        support::reset_settings();
        ZonedTest::TearDown();
    }

    // The account in the token store on disk, with a live grant at the fake.
    FakeGoogle::Grant sign_in(const std::string& account, double expires_at) {
        // The file is written with this one account as its whole content, so a second call
        // replaces the first sign-in. `expires_at` is in seconds, and a value before the fixed now
        // makes the reader treat the token as aged whatever the fake thinks of it. The grant is
        // returned so that tests can compare its token with the Authorization header.
        auto g = google.grant(account);
        ordered_json store = {{account,
                               {{"access_token", g.access_token},
                                {"refresh_token", g.refresh_token},
                                {"expires_at", expires_at}}}};
        home.write_app_file("google_tokens.json", store.dump(2));
        return g;
    }

    // The one events request the fake saw for a calendar id, as sent.
    std::vector<FakeGoogle::Call> event_reads() const {
        // Matches on the path prefix alone, so calls for any calendar id are included, and they
        // add up over the whole test. A test that reads in a loop must compare with the count from
        // before its step.
        std::vector<FakeGoogle::Call> out;
        for (auto& c : google.calls())
            if (c.path.rfind("/calendar/v3/calendars/", 0) == 0) out.push_back(c);
        return out;
    }

    // The id goes in as it stands, without percent-encoding. This is the form the fake's
    // `answer_next` is given, while the raw request target carries the encoded id.
    static std::string events_path(const std::string& calendar_id) {
        return "/calendar/v3/calendars/" + calendar_id + "/events";
    }

    // fetch_all over just this entry: its events, or its error text.
    std::optional<std::string> error_of(const calendars::CalendarEntry& entry) {
        // A failing calendar must give no events beside its error, and that is checked here for
        // every caller. The result is nullopt when the read went well.
        auto [events, error] = fetch_all({entry});
        EXPECT_TRUE(events.empty());
        return error;
    }

    TempHome home;
    FakeGoogle google;
    FakeGoogle::Grant grant;
};

// The window runs from local midnight of the current day to midnight two days later, so it holds
// today and tomorrow: 2024-05-02 09:10 gives 05-02 00:00 to 05-04 00:00. The colon is sent as %3A
// and the plus as %2B, since a bare plus in a query is commonly read as a space.
TEST_F(GoogleReader, RequestCarriesTheEncodedIdTheWindowAndTheBearerToken) {
    struct Case {
        const char* tz;
        const char* now;
        const char* time_min;
        const char* time_max;
    };
    // Several instants fall on another day in UTC, so a window built on the UTC date would fail.
    // 20:30 on 2 May in New York is 00:30 UTC on 3 May, and 01:00 on 2 May in Kolkata is 19:30 UTC
    // on 1 May, yet both windows start on 2 May. UTC itself is written as +00:00, not as Z.
    const Case cases[] = {
        {"Europe/Berlin", NOW, "2024-05-02T00%3A00%3A00%2B02%3A00",
         "2024-05-04T00%3A00%3A00%2B02%3A00"},
        {"Europe/Berlin", "2024-01-15T23:59:59+01:00", "2024-01-15T00%3A00%3A00%2B01%3A00",
         "2024-01-17T00%3A00%3A00%2B01%3A00"},
        // The day clocks go forward: midnight was at +01:00, but the offset in force now is
        // +02:00, and both ends keep it.
        {"Europe/Berlin", "2024-03-31T12:00:00+02:00", "2024-03-31T00%3A00%3A00%2B02%3A00",
         "2024-04-02T00%3A00%3A00%2B02%3A00"},
        {"America/New_York", "2024-05-02T20:30:00-04:00", "2024-05-02T00%3A00%3A00-04%3A00",
         "2024-05-04T00%3A00%3A00-04%3A00"},
        {"Asia/Kolkata", "2024-05-02T01:00:00+05:30", "2024-05-02T00%3A00%3A00%2B05%3A30",
         "2024-05-04T00%3A00%3A00%2B05%3A30"},
        {"UTC", "2024-05-02T12:00:00Z", "2024-05-02T00%3A00%3A00%2B00%3A00",
         "2024-05-04T00%3A00%3A00%2B00%3A00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.now);
        set_tz(c.tz);
        fix(c.now);
        // The cases jump between months, so the token is renewed after the clock is set. A token
        // made for January would have expired by the March case, and the refresh would break the
        // check on `/token` below.
        grant = sign_in(ANN, support::to_seconds(support::now()) + 3600);
        // The fake keeps the calls of the earlier cases, so the new request is found by comparing
        // with this count.
        size_t before = event_reads().size();
        EXPECT_TRUE(fetch_google(google_entry("g1", "Ops", ANN, TEAM)).empty());
        auto reads = event_reads();
        ASSERT_EQ(reads.size(), before + 1);
        EXPECT_EQ(reads.back().method, "GET");
        EXPECT_EQ(
            reads.back().target,
            std::string("/calendar/v3/calendars/ops%2Fteam%40group.calendar.google.com/events") +
                "?timeMin=" + c.time_min + "&timeMax=" + c.time_max +
                "&singleEvents=true&orderBy=startTime&maxResults=250");
        EXPECT_EQ(reads.back().authorization, "Bearer " + grant.access_token);
    }
    // Every token above was good for another hour, so none of the six reads should have gone to
    // the token endpoint.
    EXPECT_EQ(google.count("/token"), 0u);
}

TEST_F(GoogleReader, AnAgedTokenIsRefreshedOnceBeforeTheRead) {
    google.set_events(
        ANN, {item("e1", "Standup", "2024-05-02T10:00:00+02:00", "2024-05-02T10:15:00+02:00")});
    // Replaces the good token from SetUp with one whose expiry passed a second ago. The stored
    // time alone must make the reader refresh, before it sends any calendar request.
    sign_in(ANN, support::to_seconds(support::now()) - 1);
    auto events = fetch_google(google_entry("g1", "Ann", ANN, ANN));
    EXPECT_THAT(summaries(events), ElementsAre("Standup"));
    EXPECT_EQ(google.count("/token"), 1u);
    // Read back from disk to prove that the new token was saved. If it lived only in memory, the
    // next run would have to refresh again.
    auto stored = ordered_json::parse(home.read_app_file("google_tokens.json"));
    std::string fresh = stored[ANN]["access_token"];
    EXPECT_NE(fresh, grant.access_token);
    ASSERT_EQ(event_reads().size(), 1u);
    EXPECT_EQ(event_reads()[0].authorization, "Bearer " + fresh);
}

TEST_F(GoogleReader, EveryFieldOfAMeeting) {
    ordered_json full = item(
        "evt-standup", "Standup", "2024-05-02T07:00:00Z", "2024-05-02T10:00:00+02:00",
        {{"location", "  Room 4 \n"},
         {"description", "Agenda: https://us02web.zoom.us/j/123"},
         {"organizer", {{"email", "boss@example.com"}, {"displayName", "Boss"}}},
         {"attendees",
          {{{"email", "boss@example.com"},
            {"displayName", "Boss"},
            {"organizer", true},
            {"responseStatus", "accepted"}},
           {{"email", "Ann@Example.com"}, {"self", true}, {"responseStatus", "accepted"}},
           {{"email", "Ann.Lee@example.com"},
            {"displayName", ""},
            {"responseStatus", "needsAction"}},
           {{"email", "c_1882@resource.calendar.google.com"},
            {"displayName", "Room 4"},
            {"resource", true},
            {"responseStatus", "accepted"}},
           {{"displayName", "Guest without address"}, {"responseStatus", "tentative"}},
           {{"email", "carl@example.org"}, {"resource", false}, {"responseStatus", "declined"}}}},
         {"hangoutLink", "https://meet.google.com/abc-defg-hij"},
         {"conferenceData",
          {{"entryPoints",
            {{{"entryPointType", "video"}, {"uri", "https://meet.google.com/xyz-other"}},
             {{"entryPointType", "phone"}, {"uri", "tel:+49-30-1234"}}}},
           {"conferenceSolution", {{"key", {{"type", "hangoutsMeet"}}}, {"name", "Google Meet"}}},
           {"conferenceId", "abc-defg-hij"}}}});
    // Besides the hangoutLink, this item offers a second Meet address in `conferenceData` and a
    // Zoom link in the description. The output must show the hangoutLink, so a change in the order
    // of choice shows up here too.
    google.set_events(ANN, {full});
    auto events = fetch_google(google_entry("g1", "Team", ANN, ANN));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(
        event_json(events[0]).dump(),
        R"({"id":"g1:evt-standup","calendar_id":"g1","calendar_name":"Team","color":"#FFB37A",)"
        R"("summary":"Standup","start":"2024-05-02T09:00:00+02:00","end":"2024-05-02T10:00:00+02:00",)"
        R"("status":"now","join_url":"https://meet.google.com/abc-defg-hij","location":"Room 4",)"
        R"("attendees":["Boss","Ann.Lee","Guest without address","carl"],"clashes":false})");
    // The meeting's own name, which a feed of the same meeting gives as its UID.
    EXPECT_EQ(events[0].uid, "evt-standup@google.com");

    // Without a name or colour in the entry: an empty name and a null colour.
    ordered_json bare = google_entry("g2", "", ANN, ANN, "").json();
    // `google_entry` left the colour out because it was empty but wrote the empty name, so the key
    // is erased to test an entry that has no name at all.
    bare.erase("name");
    auto plain = fetch_google(calendars::CalendarEntry(bare));
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].calendar_name, "");
    EXPECT_EQ(plain[0].color, std::nullopt);
}

// Each case changes one thing in an otherwise ordinary meeting. Only the owner's own refusal hides
// a meeting, and the owner is found by comparing the address with the account after trimming and
// ignoring case. The `self` flag is not needed: the second declined case has none and is still
// left out. A meeting with no usable start or end time is skipped without an error.
TEST_F(GoogleReader, ItemsThatAreLeftOut) {
    const std::string s = "2024-05-02T11:00:00+02:00", e = "2024-05-02T11:30:00+02:00";
    struct Case {
        const char* what;
        ordered_json patch;
        bool listed;
    };
    auto attendees = [](ordered_json list) { return ordered_json{{"attendees", std::move(list)}}; };
    const Case cases[] = {
        {"confirmed", ordered_json::object(), true},
        {"tentative", {{"status", "tentative"}}, true},
        {"cancelled", {{"status", "cancelled"}}, false},
        {"cancelled in capitals", {{"status", "CANCELLED"}}, false},
        {"all-day",
         {{"start", {{"date", "2024-05-02"}, {"dateTime", nullptr}}},
          {"end", {{"date", "2024-05-03"}, {"dateTime", nullptr}}}},
         false},
        {"end with a date only", {{"end", {{"date", "2024-05-03"}, {"dateTime", nullptr}}}}, false},
        {"empty dateTime", {{"start", {{"dateTime", ""}}}}, false},
        {"no start at all", {{"start", nullptr}}, false},
        {"owner declined, address in capitals",
         attendees(
             {{{"email", " ANN@EXAMPLE.COM "}, {"self", true}, {"responseStatus", "declined"}}}),
         false},
        {"owner declined, status in capitals",
         attendees({{{"email", "bob@example.com"}, {"responseStatus", "accepted"}},
                    {{"email", "ann@example.com"}, {"responseStatus", "DECLINED"}}}),
         false},
        {"someone else declined",
         attendees({{{"email", "bob@example.com"}, {"responseStatus", "declined"}},
                    {{"email", "ann@example.com"}, {"responseStatus", "accepted"}}}),
         true},
        {"owner tentative",
         attendees({{{"email", "ann@example.com"}, {"responseStatus", "tentative"}}}), true},
        {"declined attendee without address",
         attendees({{{"displayName", "X"}, {"responseStatus", "declined"}}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // `set_events` has to replace the list of the case before, since the check below expects
        // at most one event.
        google.set_events(ANN, {item("x", "Sync", s, e, c.patch)});
        auto events = fetch_google(google_entry("g1", "Team", ANN, ANN));
        EXPECT_EQ(events.size(), c.listed ? 1u : 0u);
    }
}

// A missing id and an empty one are treated alike: the start in local time takes its place, so
// 09:00 UTC gives `g1:2024-05-02T11:00:00+02:00`. A location that is nothing but a meeting link
// becomes the join link and leaves the location empty. The start counts as inside the meeting and
// the end does not: with now at 09:10, a meeting starting at 07:10 UTC is "now" and one ending at
// 09:10 is "past".
TEST_F(GoogleReader, TitleIdLocationAndStatus) {
    struct Case {
        const char* what;
        ordered_json item;
        const char* id;
        const char* summary;
        std::optional<std::string> location;
        std::optional<std::string> join_url;
        const char* status;
    };
    // Both times lie after the fixed now, so a case that keeps them is "upcoming" and differs only
    // in the field it is about.
    const std::string s = "2024-05-02T11:00:00+02:00", e = "2024-05-02T11:30:00+02:00";
    const Case cases[] = {
        {"no summary",
         item("a", "", s, e, {{"summary", nullptr}}),
         "g1:a",
         "Untitled",
         {},
         {},
         "upcoming"},
        {"empty summary", item("b", "", s, e), "g1:b", "Untitled", {}, {}, "upcoming"},
        {"no id: the start in local time",
         item("", "Sync", "2024-05-02T09:00:00Z", e, {{"id", nullptr}}),
         "g1:2024-05-02T11:00:00+02:00",
         "Sync",
         {},
         {},
         "upcoming"},
        {"empty id",
         item("", "Sync", s, e),
         "g1:2024-05-02T11:00:00+02:00",
         "Sync",
         {},
         {},
         "upcoming"},
        {"location trimmed",
         item("c", "Sync", s, e, {{"location", "\t Room 4  "}}),
         "g1:c",
         "Sync",
         "Room 4",
         {},
         "upcoming"},
        {"location only spaces",
         item("d", "Sync", s, e, {{"location", "   "}}),
         "g1:d",
         "Sync",
         {},
         {},
         "upcoming"},
        {"location that is a meeting link",
         item("f", "Sync", s, e, {{"location", " https://us02web.zoom.us/j/987 "}}),
         "g1:f",
         "Sync",
         {},
         "https://us02web.zoom.us/j/987",
         "upcoming"},
        {"starts at this instant",
         item("g", "Sync", "2024-05-02T07:10:00Z", e),
         "g1:g",
         "Sync",
         {},
         {},
         "now"},
        {"ends at this instant",
         item("h", "Sync", "2024-05-02T08:00:00+02:00", "2024-05-02T09:10:00+02:00"),
         "g1:h",
         "Sync",
         {},
         {},
         "past"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        google.set_events(ANN, {c.item});
        auto events = fetch_google(google_entry("g1", "Team", ANN, ANN));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].id, c.id);
        EXPECT_EQ(events[0].summary, c.summary);
        EXPECT_EQ(events[0].location, c.location);
        EXPECT_EQ(events[0].join_url, c.join_url);
        EXPECT_EQ(status_text(events[0].status), c.status);
    }
}

// The request asks for 250 results and the fake holds 260, so ten meetings lie past the first
// page. The reader is expected to stop there and make no second request.
TEST_F(GoogleReader, ItemsKeepTheApiOrderAndOnlyTheFirstPageIsRead) {
    std::vector<ordered_json> items;
    for (int i = 0; i < 260; ++i) {
        char start[40];
        // One meeting a minute from 10:00 on: item 75 starts at 11:15 and the last, item 259, at
        // 14:19. The starts are therefore all different, and all lie before the shared end at
        // 22:00.
        std::snprintf(start, sizeof start, "2024-05-02T%02d:%02d:00+02:00", 10 + i / 60, i % 60);
        items.push_back(item("e" + std::to_string(i), "M" + std::to_string(i), start,
                             "2024-05-02T22:00:00+02:00"));
    }
    std::swap(items[0], items[1]);  // the API's order stands, even out of start order
    google.set_events(ANN, items);
    auto events = fetch_google(google_entry("g1", "Team", ANN, ANN));
    ASSERT_EQ(events.size(), 250u);
    EXPECT_EQ(events[0].summary, "M1");
    EXPECT_EQ(events[1].summary, "M0");
    EXPECT_EQ(events[249].summary, "M249");
    EXPECT_EQ(event_reads().size(), 1u);
}

// An offset in the text decides the instant, and the result is shown in the local zone: 07:00 at
// -04:00 is 11:00 UTC and so 13:00 in Berlin. A time without an offset is taken as local, so the
// same text gives +02:00 in Berlin and -04:00 in New York. Fractions are kept and printed with six
// digits. A node with no time in it gives nullopt.
TEST_F(GoogleReader, ApiTimes) {
    struct Case {
        const char* tz;
        ordered_json node;
        std::optional<std::string> local;
    };
    const Case cases[] = {
        {"Europe/Berlin", {{"dateTime", "2024-05-02T07:00:00Z"}}, "2024-05-02T09:00:00+02:00"},
        {"Europe/Berlin",
         {{"dateTime", "2024-05-02T07:00:00-04:00"}, {"timeZone", "America/New_York"}},
         "2024-05-02T13:00:00+02:00"},
        {"Europe/Berlin",
         {{"dateTime", "2024-01-10T07:00:00.250Z"}},
         "2024-01-10T08:00:00.250000+01:00"},
        {"Europe/Berlin", {{"dateTime", "2024-05-02T16:00:00"}}, "2024-05-02T16:00:00+02:00"},
        {"America/New_York", {{"dateTime", "2024-05-02T16:00:00"}}, "2024-05-02T16:00:00-04:00"},
        {"America/New_York",
         {{"dateTime", "2024-05-02T16:00:00+02:00"}},
         "2024-05-02T10:00:00-04:00"},
        {"Europe/Berlin", {{"date", "2024-05-02"}}, std::nullopt},
        {"Europe/Berlin", {{"dateTime", ""}, {"date", "2024-05-02"}}, std::nullopt},
        {"Europe/Berlin", {{"dateTime", nullptr}}, std::nullopt},
        {"Europe/Berlin", ordered_json(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node.dump());
        // The zone must be set before parsing, because it decides both how a time without an
        // offset is read and how the result is printed.
        set_tz(c.tz);
        auto got = parse_api_time(c.node);
        EXPECT_EQ(got ? std::optional<std::string>(support::format_iso(*got)) : std::nullopt,
                  c.local);
    }
    // Text that is present but unreadable throws instead of giving nullopt. The difference matters
    // to the caller: an item without a time is left out, while an unreadable time fails the whole
    // calendar.
    EXPECT_THROW(parse_api_time({{"dateTime", "tomorrow at nine"}}), ApiAnswerError);
}

// The sources are tried in a fixed order: hangoutLink, then the first video entry point with an
// address, then the description, then the location. An empty value counts as absent, so the search
// goes on. Within a text, the first meeting link wins, which is why the Zoom link is chosen over
// the Meet link that follows it.
TEST_F(GoogleReader, VideoLinkChoice) {
    // The percent signs in this address must come through unchanged, and the link must end at the
    // space that follows it in the description.
    const std::string teams =
        "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/0";
    auto points = [](ordered_json list) { return ordered_json{{"entryPoints", std::move(list)}}; };
    struct Case {
        const char* what;
        ordered_json item;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"hangoutLink wins over a video entry point",
         {{"hangoutLink", "https://meet.google.com/aaa-bbbb-ccc"},
          {"conferenceData",
           points({{{"entryPointType", "video"}, {"uri", "https://us02web.zoom.us/j/1"}}})}},
         "https://meet.google.com/aaa-bbbb-ccc"},
        {"empty hangoutLink: the first video entry point with an address",
         {{"hangoutLink", ""},
          {"conferenceData",
           points({{{"entryPointType", "phone"}, {"uri", "tel:+1-555-0100"}},
                   {{"entryPointType", "video"}, {"uri", ""}},
                   {{"entryPointType", "video"}, {"uri", "https://example.webex.com/meet/x"}},
                   {{"entryPointType", "video"}, {"uri", "https://us02web.zoom.us/j/2"}}})}},
         "https://example.webex.com/meet/x"},
        {"only a phone entry point and a Teams link in the description",
         {{"conferenceData", points({{{"entryPointType", "phone"}, {"uri", "tel:+1-555-0100"}}})},
          {"description", "Join here: " + teams + " or call in"}},
         teams},
        {"description before location",
         {{"description",
           "see https://us02web.zoom.us/j/333 and https://meet.google.com/ddd-eeee-fff"},
          {"location", "https://meet.google.com/ggg-hhhh-iii"}},
         "https://us02web.zoom.us/j/333"},
        {"location when the description has no link",
         {{"description", "no link here"},
          {"location", "Room 2 / https://meet.google.com/ggg-hhhh-iii"}},
         "https://meet.google.com/ggg-hhhh-iii"},
        {"a plain web address is no meeting link",
         {{"description", "https://example.com/agenda"}},
         std::nullopt},
        {"nothing", ordered_json::object(), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(api_conference_url(c.item), c.link);
    }
}

// The error is the calendar's name, a colon and the reason, with "Calendar" in place of an empty
// name. A 401 is reported as it stands: in that case the stored expiry is still an hour away, so
// the reader sees no cause to refresh. The oversized body is 16777217 spaces, one byte more than
// the cap.
TEST_F(GoogleReader, EachFailureFailsOnlyItsCalendarWithItsText) {
    const std::string path = events_path(ANN);
    auto team = google_entry("g1", "Team", ANN, ANN);
    struct Case {
        const char* what;
        // Run inside the loop, not while the table is built, so that the answer queued for one
        // case cannot be used up by an earlier one.
        std::function<void()> arrange;
        calendars::CalendarEntry entry;
        std::string error;
    };
    const Case cases[] = {
        {"account not signed in", [] {},
         google_entry("g1", "Team", "zed@example.com", "zed@example.com"),
         "Team: zed@example.com is not signed in."},
        {"refresh refused: the token's message cut to 60 characters",
         [&] {
             // The token has to be aged here, or the reader would have no reason to call `/token`
             // and the queued 400 would go unused. In the expected error, the part after "Team: "
             // is exactly 60 characters long.
             sign_in(ANN, support::to_seconds(support::now()) - 10);
             google.answer_next("/token", 400, R"({"error": "invalid_grant"})");
         },
         team, "Team: ann@example.com needs to sign in again (Google returned 400)"},
        {"an access token Google no longer accepts", [&] { google.expire_access_tokens(); }, team,
         "Team: HTTP Error 401: Unauthorized"},
        {"server error", [&] { google.answer_next(path, 503, R"({"error": {"code": 503}})"); },
         team, "Team: HTTP Error 503: Service Unavailable"},
        {"a calendar the account cannot see", [] {},
         google_entry("g1", "", ANN, "other@group.calendar.google.com"),
         "Calendar: HTTP Error 404: Not Found"},
        {"a body that is not JSON",
         [&] { google.answer_next(path, 200, "<html>maintenance</html>"); }, team,
         "Team: the Calendar API answer is not JSON"},
        {"JSON that is not an object", [&] { google.answer_next(path, 200, "[]"); }, team,
         "Team: the Calendar API answer is not an object"},
        {"items that are not a list", [&] { google.answer_next(path, 200, R"({"items": {}})"); },
         team, "Team: the Calendar API answer's items are not a list"},
        {"an item that is not an object",
         [&] { google.answer_next(path, 200, R"({"items": [1]})"); }, team,
         "Team: the Calendar API answer holds an item that is not an object"},
        {"a dateTime that cannot be read",
         [&] {
             // The empty `end` would by itself leave the item out quietly. The unreadable start
             // must win and fail the calendar, with the offending text quoted in the error.
             google.answer_next(
                 path, 200,
                 R"({"items": [{"id": "x", "start": {"dateTime": "soon"}, "end": {}}]})");
         },
         team, "Team: the Calendar API gave a bad dateTime: soon"},
        {"a body past the cap",
         [&] { google.answer_next(path, 200, std::string(MAX_API_BYTES + 1, ' ')); }, team,
         "Team: response larger than 16777216 bytes"},
        {"no account", [] {}, google_entry("g1", "Team", "", ANN),
         "Team: the calendar has no account"},
        {"no calendar_id", [] {},
         [] {
             // The entry has a `url` but no `calendar_id`, which shows that the reader does not
             // fall back on the address to work out the id.
             auto e = google_entry("g1", "Team", ANN, "");
             e.set("url", "https://calendar.google.com/calendar/ical/x/basic.ics");
             return e;
         }(),
         "Team: the calendar has no calendar_id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Undoes what the case before left behind, such as an aged token in the store or tokens
        // the fake no longer accepts. It must come before `arrange`, which may write its own token
        // over this one.
        grant = sign_in(ANN, support::to_seconds(support::now()) + 3600);
        c.arrange();
        EXPECT_EQ(error_of(c.entry), c.error);
    }
}

TEST_F(GoogleReader, NetworkFailure) {
    // Changed after SetUp pointed the settings at the fake. The stored token is still good, so the
    // calendar request is the first thing to reach the network, and it is the one that fails.
    support::mutable_settings().calendar_api_base =
        "http://127.0.0.1:" + std::to_string(closed_port()) + "/calendar/v3";
    auto error = error_of(google_entry("g1", "Team", ANN, ANN));
    ASSERT_TRUE(error);
    // The rest of the text comes from the network layer and may vary, so only the calendar's name
    // and the host are checked.
    EXPECT_THAT(*error, StartsWith("Team: "));
    EXPECT_THAT(*error, ::testing::HasSubstr("127.0.0.1"));
}

// The two Standups are 07:00 UTC and 03:00 at -04:00, the same instant under the same title. Their
// UIDs differ, so the match cannot rest on those. The copy from the calendar listed first is kept
// as it is, and nothing is taken over from the other copy.
TEST_F(GoogleReader, GoogleAndICalCalendarsMergeTogether) {
    FeedServer feeds;
    feeds.serve("/work.ics",
                ics({"UID:1\nDTSTART:20240502T070000Z\nDTEND:20240502T080000Z\nSUMMARY:Standup",
                     "UID:2\nDTSTART;TZID=Europe/Berlin:20240502T140000\nDTEND;TZID=Europe/"
                     "Berlin:20240502T143000\n"
                     "SUMMARY:Review"}));
    google.set_events(
        ANN, {
                 // The same meeting as the feed's, written in another zone: listed once.
                 item("s1", "Standup", "2024-05-02T03:00:00-04:00", "2024-05-02T04:00:00-04:00",
                      {{"hangoutLink", "https://meet.google.com/from-google"}}),
                 item("p1", "Planning", "2024-05-02T09:30:00+02:00", "2024-05-02T10:30:00+02:00"),
                 item("t1", "Tomorrow", "2024-05-03T09:00:00+02:00", "2024-05-03T09:30:00+02:00"),
             });
    auto work = entry("w1", "Work", feeds.url("/work.ics"));
    auto team = google_entry("g1", "Team", ANN, ANN);

    auto [events, error] = fetch_all({work, team});
    EXPECT_EQ(error, std::nullopt);
    // Sorted by instant, while each time is printed with the offset of its source. That is why the
    // Standup at 07:00+00:00, which is 09:00 in Berlin, comes before the Planning at 09:30+02:00.
    EXPECT_THAT(
        lines(events),
        ElementsAre("2024-05-02T07:00:00+00:00|2024-05-02T08:00:00+00:00|Standup|now",
                    "2024-05-02T09:30:00+02:00|2024-05-02T10:30:00+02:00|Planning|upcoming",
                    "2024-05-02T14:00:00+02:00|2024-05-02T14:30:00+02:00|Review|upcoming",
                    "2024-05-03T09:00:00+02:00|2024-05-03T09:30:00+02:00|Tomorrow|upcoming"));
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].calendar_id, "w1");
    // The feed's copy has no link, and the link of the dropped Google copy is not carried over to
    // it.
    EXPECT_EQ(events[0].join_url, std::nullopt);
    EXPECT_EQ(events[1].calendar_id, "g1");
    EXPECT_TRUE(events[0].clashes);  // Standup 09:00-10:00 local and Planning 09:30-10:30
    EXPECT_TRUE(events[1].clashes);
    EXPECT_FALSE(events[2].clashes);

    // With the Google calendar first, its copy of the shared meeting is the one kept.
    auto [flipped, none] = fetch_all({team, work});
    EXPECT_EQ(none, std::nullopt);
    ASSERT_EQ(flipped.size(), 4u);
    EXPECT_EQ(flipped[0].calendar_id, "g1");
    EXPECT_EQ(flipped[0].id, "g1:s1");
    EXPECT_EQ(flipped[0].join_url, "https://meet.google.com/from-google");
}

// As long as one calendar can be read, `fetch_all` gives its events and no error, whichever kind
// failed and whichever came first. Each kind fails once in the first position here, so neither can
// stop the loop early.
TEST_F(GoogleReader, AFailingCalendarOfEitherKindLeavesTheOther) {
    FeedServer feeds;
    feeds.serve(
        "/work.ics",
        ics({"UID:1\nDTSTART:20240502T120000Z\nDTEND:20240502T130000Z\nSUMMARY:Lunch talk"}));
    feeds.serve("/gone.ics", "no", 410);
    google.set_events(
        ANN, {item("p1", "Planning", "2024-05-02T09:30:00+02:00", "2024-05-02T10:30:00+02:00")});
    auto team = google_entry("g1", "Team", ANN, ANN);
    auto stranger = google_entry("g2", "Stranger", "zed@example.com", "zed@example.com");

    auto [from_ical, e1] = fetch_all({stranger, entry("w1", "Work", feeds.url("/work.ics"))});
    EXPECT_THAT(summaries(from_ical), ElementsAre("Lunch talk"));
    EXPECT_EQ(e1, std::nullopt);

    auto [from_google, e2] = fetch_all({entry("x1", "Gone", feeds.url("/gone.ics")), team});
    EXPECT_THAT(summaries(from_google), ElementsAre("Planning"));
    EXPECT_EQ(e2, std::nullopt);

    // Both kinds failing: the first error in list order.
    auto [nothing, e3] = fetch_all({stranger, entry("x1", "Gone", feeds.url("/gone.ics"))});
    EXPECT_TRUE(nothing.empty());
    EXPECT_EQ(e3, "Stranger: zed@example.com is not signed in.");
}

// `quorvel events` as a person runs it after signing in and adding the calendar.
TEST_F(GoogleReader, MeetingsAppearInQuorvelEvents) {
    FeedServer feeds;
    feeds.serve(
        "/work.ics",
        ics({"UID:1\nDTSTART:20240502T120000Z\nDTEND:20240502T130000Z\nSUMMARY:Lunch talk"}));
    // After conversion to Berlin time, Planning runs from 09:00 to 10:30 and is under way at
    // 09:10. The second meeting was declined by the account's owner, so it must be missing from
    // both outputs below.
    google.set_events(
        TEAM,
        {item("p1", "Planning", "2024-05-02T07:00:00Z", "2024-05-02T08:30:00Z",
              {{"hangoutLink", "https://meet.google.com/pla-nnin-gxx"},
               {"attendees",
                {{{"email", "ann@example.com"}, {"responseStatus", "accepted"}},
                 {{"email", "Bo.Lind@example.com"}, {"responseStatus", "accepted"}}}}}),
         item("d1", "Declined one", "2024-05-02T15:00:00+02:00", "2024-05-02T16:00:00+02:00",
              {{"attendees", {{{"email", "ann@example.com"}, {"responseStatus", "declined"}}}}}),
         item("t1", "Retro", "2024-05-03T11:00:00+02:00", "2024-05-03T12:00:00+02:00")});
    // Only the feed is written here. The Google calendar is added by the command further down, so
    // the test also proves that adding one keeps the entries already in the file.
    home.write_app_file(
        "config.json",
        R"({"calendars": [{"id": "w1", "kind": "ics", "name": "Work", "source": "iCal subscription",)"
        R"( "color": "#8FE0C0", "enabled": true, "url": ")" +
            feeds.url("/work.ics") + R"("}]})");
    // The program runs as its own process and cannot see the settings changed in this one, so they
    // are handed over as a file. The stream is a temporary that closes at the end of the
    // statement, so the content is on disk before the first run.
    std::ofstream(home.path() / "settings.json") << google.settings_json("example.com");
    // HOME leads the program to the token store that SetUp wrote and to the config above. The zone
    // is passed explicitly because the expected output is in Berlin time.
    std::vector<std::string> env = {"TZ=Europe/Berlin", "HOME=" + home.path().string(),
                                    "QUORVEL_SETTINGS=" + (home.path() / "settings.json").string()};

    auto added = testing::run_quorvel({"calendars", "add-google", ANN, TEAM, "--name", "Ops"}, env);
    ASSERT_EQ(added.status, 0) << added.err;
    // The id is not known in advance, so it is taken from the output: everything before the first
    // tab. It is needed below because it is also the prefix of the event ids.
    std::string id = added.out.substr(0, added.out.find('\t'));

    auto json = testing::run_quorvel({"events", "--json", "--now", NOW}, env);
    ASSERT_EQ(json.status, 0) << json.err;
    std::istringstream in(json.out);
    std::vector<ordered_json> out;
    for (std::string line; std::getline(in, line);) out.push_back(ordered_json::parse(line));
    ASSERT_EQ(out.size(), 3u) << json.out;
    // The colour is copied from the output itself because the test does not fix which one the
    // command picks; that it is a string is checked separately. The owner is missing from the
    // attendees although the item has no `self` flag, and "Bo.Lind" is the part of the address
    // before the at sign, with its capitals kept.
    EXPECT_EQ(out[0].dump(),
              R"({"id":")" + id + R"(:p1","calendar_id":")" + id +
                  R"(","calendar_name":"Ops","color":)" + ordered_json(out[0]["color"]).dump() +
                  R"(,"summary":"Planning","start":"2024-05-02T09:00:00+02:00",)"
                  R"("end":"2024-05-02T10:30:00+02:00","status":"now",)"
                  R"("join_url":"https://meet.google.com/pla-nnin-gxx","location":null,)"
                  R"("attendees":["Bo.Lind"],"clashes":false})");
    EXPECT_TRUE(out[0]["color"].is_string());
    EXPECT_EQ(out[1]["calendar_name"], "Work");
    EXPECT_EQ(out[2]["summary"], "Retro");

    auto agenda = testing::run_quorvel({"events", "--now", NOW}, env);
    ASSERT_EQ(agenda.status, 0) << agenda.err;
    // The readable form leaves out what is absent: the two meetings without a link end at their
    // status. Lunch talk is 12:00 UTC in the feed and so appears at 14:00.
    EXPECT_EQ(agenda.out,
              "Today\n"
              "  09:00 \u2013 10:30  Planning  [Ops]  now  https://meet.google.com/pla-nnin-gxx\n"
              "  14:00 \u2013 15:00  Lunch talk  [Work]  upcoming\n"
              "Tomorrow\n"
              "  11:00 \u2013 12:00  Retro  [Ops]  upcoming\n");
    // The token is still the one SetUp stored, so no refresh replaced it before these reads.
    for (const auto& c : event_reads()) EXPECT_EQ(c.authorization, "Bearer " + grant.access_token);
    // One read for each of the two `events` runs. Adding the calendar makes no call under this
    // path.
    EXPECT_EQ(event_reads().size(), 2u);
}

}  // namespace
}  // namespace quorvel::calendar_data::test
