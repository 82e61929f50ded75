// The source registry: which kinds this build reads, and an entry of a kind it does not.
#include "calendars/entry_kinds.h"
#include "fakes/feed_server.h"
#include "helpers.h"
#include "support/url.h"

namespace quorvel::calendar_data::test {
namespace {

using quorvel::testing::FeedServer;
using ::testing::IsEmpty;

calendars::CalendarEntry of_kind(const std::string& kind, const std::string& url) {
    return calendars::CalendarEntry(support::ordered_json{{"id", "x1"},
                                                          {"kind", kind},
                                                          {"name", "Elsewhere"},
                                                          {"source", "Exchange \u00b7 me"},
                                                          {"color", "#8FB4FF"},
                                                          {"enabled", true},
                                                          {"url", url},
                                                          {"account", "me@example.com"},
                                                          {"calendar_id", "primary"}});
}

TEST(Sources, EachKindTextFindsItsSourceAndItsListRules) {
    const Source* ics = find_source("ics");
    const Source* google = find_source("google");
    ASSERT_NE(ics, nullptr);
    ASSERT_NE(google, nullptr);
    EXPECT_EQ(ics->kind, "ics");
    EXPECT_EQ(google->kind, "google");
    EXPECT_FALSE(ics->needs_account);
    EXPECT_TRUE(google->needs_account);
    EXPECT_TRUE(ics->offered());

    auto feed = of_kind("ics", "https://alice:S3cret@example.com/a.ics");
    EXPECT_EQ(source_of(feed), ics);
    EXPECT_EQ(ics->address(feed), support::hide_passwords(feed.url()));
    EXPECT_EQ(ics->address(feed).find("S3cret"), std::string::npos);
    auto account = of_kind("google", "");
    EXPECT_EQ(source_of(account), google);
    EXPECT_EQ(google->address(account), "me@example.com primary");

    ASSERT_NE(calendars::entry_kind("ics"), nullptr);
    EXPECT_EQ(calendars::entry_kind("ics")->address_key, "url");
    ASSERT_NE(calendars::entry_kind("google"), nullptr);
    EXPECT_EQ(calendars::entry_kind("google")->address_key, "calendar_id");

    // Kind texts are matched exactly.
    for (const char* unknown : {"exchange", "", "ICS", "google "}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(find_source(unknown), nullptr);
        EXPECT_EQ(source_of(of_kind(unknown, "https://example.com/a.ics")), nullptr);
        EXPECT_EQ(calendars::entry_kind(unknown), nullptr);
    }
    // An entry without a kind (as a hand-made list may hold) has no source either.
    EXPECT_EQ(source_of(calendars::CalendarEntry()), nullptr);
}

TEST(Sources, TheSettingsRowSaysWhenThisBuildDoesNotReadAKind) {
    EXPECT_EQ(row_subtitle(of_kind("ics", "https://example.com/a.ics")), "Exchange \u00b7 me");
    EXPECT_EQ(row_subtitle(of_kind("google", "")), "Exchange \u00b7 me");
    EXPECT_EQ(row_subtitle(of_kind("exchange", "https://example.com/a.ics")),
              "Not read by this version");
}

// A kind as a later reader unit adds one: it reads an extra key of its entries and nothing
// else of the registry's users needs to change.
const SourceRegistration probe({
    .kind = "probe",
    .fetch = [](const calendars::CalendarEntry& e) -> std::vector<Event> {
        if (e.text("source_uid") == "broken") throw support::Error("the service is gone");
        Event ev;
        ev.id = e.id() + ":" + e.text("source_uid");
        ev.calendar_id = e.id();
        ev.calendar_name = e.name();
        ev.summary = "From " + e.text("source_uid");
        ev.start = at("2024-05-02T10:00:00+02:00");
        ev.end = at("2024-05-02T11:00:00+02:00");
        return {ev};
    },
    .readable = [](const calendars::CalendarEntry& e) { return e.has("source_uid"); },
    .address = [](const calendars::CalendarEntry& e) { return e.text("source_uid"); },
    .needs_account = false,
    .offered = [] { return false; },
    .watch = nullptr,
    .status =
        [](const calendars::CalendarEntry& e) {
            return e.text("source_uid") == "vanished" ? std::string("Gone from there")
                                                      : std::string();
        },
});

calendars::CalendarEntry probe_entry(const std::string& id, const std::string& uid) {
    support::ordered_json j = {{"id", id}, {"kind", "probe"}, {"name", "Probe " + id}};
    if (!uid.empty()) j["source_uid"] = uid;
    return calendars::CalendarEntry(j);
}

TEST(Sources, AnEntryInAStateOfItsOwnSaysSoInItsSettingsRow) {
    auto vanished = probe_entry("p1", "vanished");
    vanished.set("source", "ann@example.com");
    auto there = probe_entry("p2", "abc");
    there.set("source", "ann@example.com");
    EXPECT_EQ(row_subtitle(vanished), "Gone from there");
    EXPECT_EQ(row_subtitle(there), "ann@example.com");
}

TEST(Sources, AKindRegisteredElsewhereIsReadThroughItsOwnSource) {
    ASSERT_NE(source_of(probe_entry("p1", "abc")), nullptr);
    EXPECT_EQ(row_subtitle(probe_entry("p1", "abc")), "");
    // One read, one passed over (it names nothing to read), one failing on its own.
    FetchResult result = fetch_calendars(
        {probe_entry("p1", "abc"), probe_entry("p2", ""), probe_entry("p3", "broken")});
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_EQ(result.events[0].summary, "From abc");
    EXPECT_EQ(result.events[0].calendar_id, "p1");
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0].text(), "Probe p3: the service is gone");
}

class UnknownKind : public ZonedTest {
  protected:
    void SetUp() override {
        ZonedTest::SetUp();
        fix("2024-05-02T08:00:00+02:00");
    }
    FeedServer server;
};

TEST_F(UnknownKind, IsReadByNobodyEvenWithAnAddress) {
    const std::string body =
        ics({"UID:1\nDTSTART:20240502T090000Z\nDTEND:20240502T093000Z\nSUMMARY:Standup"});
    server.serve("/feed.ics", body);
    server.serve("/other.ics", body);
    auto known = entry("k1", "Known", server.url("/feed.ics"));
    // An iCal address, an account and a calendar id: none of them makes it read.
    auto unknown = of_kind("exchange", server.url("/other.ics"));

    FetchResult result = fetch_calendars({unknown, known, unknown});
    ASSERT_EQ(result.events.size(), 1u);
    EXPECT_EQ(result.events[0].calendar_id, "k1");
    EXPECT_THAT(result.failures, IsEmpty());
    EXPECT_EQ(server.hits("/feed.ics"), 1);
    EXPECT_EQ(server.hits("/other.ics"), 0);

    // Alone it gives no meetings and no error.
    auto [events, error] = fetch_all({unknown});
    EXPECT_THAT(events, IsEmpty());
    EXPECT_EQ(error, std::nullopt);
    EXPECT_EQ(server.total_hits(), 1);
}

}  // namespace
}  // namespace quorvel::calendar_data::test
