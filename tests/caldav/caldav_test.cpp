// CalDAV discovery and reading against real servers on loopback (Radicale, Xandikos) and a
// fake for the shapes of others and for hostile answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <fstream>

#include "calendar_data/caldav.h"
#include "calendar_data/ical_reader.h"
#include "feed_server.h"
#include "servers.h"
#include "support/clock.h"
#include "support/http.h"
#include "support/instant.h"
#include "support/text.h"
#include "temp_home.h"

namespace quorvel::testing {
namespace {

namespace caldav = calendar_data::caldav;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string message_of(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

// 2027-03-03 is a Wednesday: the window holds it and Thursday.
class CaldavTest : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
        support::fix_clock(support::parse_iso("2027-03-03T08:00:00+01:00")->utc);
    }
    void TearDown() override { support::reset_clock(); }
    static calendar_data::Window window() { return calendar_data::window_for(support::now()); }
    static calendars::CalendarEntry entry() {
        return calendars::CalendarEntry(support::ordered_json{
            {"id", "cal1"}, {"kind", "ics"}, {"name", "Work"}, {"color", "#8FB4FF"}});
    }
};

std::vector<std::string> summaries(const std::vector<calendar_data::Event>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(support::format_iso(e.start) + " " + e.summary);
    return out;
}

TEST_F(CaldavTest, RadicaleFromTheBareHostKeepsTwoUsersApart) {
    Radicale server({{"alice", "alice-pw"}, {"bob", "bob-pw"}});
    server.make_calendar("alice", "alice-pw", "/alice/work/", "Work", "#FF9BB0FF");
    server.make_calendar("alice", "alice-pw", "/alice/tasks/", "Tasks", "#000000", true);
    server.make_calendar("bob", "bob-pw", "/bob/home/", "Home", "#8fe0c0");
    auto r = resources();
    server.put("alice", "alice-pw", "/alice/work/sync.ics", r[0]);
    server.put("bob", "bob-pw", "/bob/home/lunch.ics", r[2]);

    caldav::Account alice{server.url("/"), "alice", "alice-pw"};
    caldav::Discovery found = caldav::discover(alice);
    ASSERT_EQ(found.calendars.size(), 1u) << "the to-do list holds no events";
    EXPECT_EQ(found.calendars[0].href, server.url("/alice/work/"));
    EXPECT_EQ(found.calendars[0].name, "Work");
    EXPECT_EQ(found.calendars[0].color, "#FF9BB0");
    EXPECT_FALSE(found.calendars[0].ctag.empty() && found.calendars[0].sync_token.empty());

    // The same account found from the server's well-known address.
    caldav::Discovery known =
        caldav::discover({server.url("/.well-known/caldav"), "alice", "alice-pw"});
    EXPECT_EQ(known.principal, found.principal);
    ASSERT_EQ(known.calendars.size(), 1u);
    EXPECT_EQ(known.calendars[0].href, found.calendars[0].href);

    caldav::Account bob{server.url("/"), "bob", "bob-pw"};
    caldav::Discovery bob_found = caldav::discover(bob);
    ASSERT_EQ(bob_found.calendars.size(), 1u);
    EXPECT_EQ(bob_found.calendars[0].href, server.url("/bob/home/"));
    EXPECT_EQ(bob_found.calendars[0].color, "#8FE0C0");

    std::string text = caldav::calendar_text(alice, found, found.calendars[0].href, window());
    auto events = calendar_data::events_from_ics(text, entry(), "", support::now());
    EXPECT_THAT(summaries(events), ElementsAre("2027-03-03T09:00:00+01:00 Team sync",
                                               "2027-03-04T14:00:00+01:00 Team sync (moved)"));
    // Bob's password does not open Alice's calendar.
    EXPECT_THAT(message_of([&] {
                    caldav::calendar_text(bob, bob_found, server.url("/alice/work/"), window());
                }),
                HasSubstr("403"));
    EXPECT_EQ(message_of([&] {
                  caldav::discover({server.url("/"), "alice", "wrong"});
              }),
              caldav::AUTH_REFUSED);
}

TEST_F(CaldavTest, XandikosFromTheBareHost) {
    Xandikos server;
    caldav::Discovery found = caldav::discover({server.url("/"), "user", "any"});
    ASSERT_EQ(found.calendars.size(), 1u);
    EXPECT_EQ(found.calendars[0].href, server.url("/user/calendars/calendar/"));
    EXPECT_EQ(found.home, server.url("/user/calendars/"));
}

TEST_F(CaldavTest, NextcloudShapeIsFoundThroughWellKnown) {
    FakeCaldav server("dav", "/remote.php/dav");
    caldav::Discovery found = caldav::discover({server.url("/"), "alice", FAKE_PASSWORD});
    EXPECT_EQ(found.principal, server.url("/remote.php/dav/principals/alice/"));
    ASSERT_EQ(found.calendars.size(), 1u) << "the VTODO calendar is left out";
    EXPECT_EQ(found.calendars[0].href, server.url("/remote.php/dav/calendars/alice/work/"));
    EXPECT_EQ(found.calendars[0].name, "Work & more");
    EXPECT_EQ(found.calendars[0].color, "#8FE0C0");
    EXPECT_EQ(caldav::owner_address(found.addresses), "alice@example.com");
    EXPECT_EQ(server.count("PROPFIND /.well-known/caldav"), 1);
}

TEST_F(CaldavTest, ICloudShapeHasThePrincipalOnAnotherHost) {
    FakeCaldav other("dav");
    FakeCaldav front("redirect", "", other.url("/"));
    other.set_calendar(resources()[2], "7");
    caldav::Account account{front.url("/"), "alice", FAKE_PASSWORD};
    caldav::Discovery found = caldav::discover(account);
    EXPECT_EQ(found.principal, other.url("/principals/alice/"));
    ASSERT_EQ(found.calendars.size(), 1u);
    std::string text = caldav::calendar_text(account, found, found.calendars[0].href, window());
    EXPECT_THAT(text, HasSubstr("SUMMARY:Lunch"));
    EXPECT_EQ(caldav::collection_state(account, found, found.calendars[0].href).ctag, "7");

    // A host neither the server nor its redirects named gets no password.
    FakeCaldav stranger("dav");
    EXPECT_THAT(message_of([&] {
                    caldav::calendar_text(account, found, stranger.url("/calendars/alice/work/"),
                                          window());
                }),
                HasSubstr("did not send it"));
    EXPECT_EQ(stranger.count("REPORT"), 0);
}

TEST_F(CaldavTest, ReadsExactlyAsTheSameCalendarReadAsAFeed) {
    FakeCaldav server("dav");
    std::string all;
    for (const auto& r : resources()) all += (all.empty() ? "" : "----\n") + r;
    server.set_calendar(all, "1");
    caldav::Account account{server.url("/"), "alice", FAKE_PASSWORD};
    caldav::Discovery found = caldav::discover(account);
    ASSERT_EQ(found.calendars.size(), 1u);
    std::string text = caldav::calendar_text(account, found, found.calendars[0].href, window());

    auto via_caldav = calendar_data::events_from_ics(
        text, entry(), caldav::owner_address(found.addresses), support::now());
    auto via_feed = calendar_data::events_from_ics(read_file(test_data("caldav/feed.ics")), entry(),
                                                   "alice@example.com", support::now());
    EXPECT_EQ(via_caldav, via_feed);
    EXPECT_THAT(summaries(via_caldav), ElementsAre("2027-03-03T09:00:00+01:00 Team sync",
                                                   "2027-03-04T14:00:00+01:00 Team sync (moved)",
                                                   "2027-03-03T12:30:00+01:00 Lunch"))
        << "the declined budget review is left out";
    // The shared time zone is written once.
    size_t first = text.find("BEGIN:VTIMEZONE");
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(text.find("BEGIN:VTIMEZONE", first + 1), std::string::npos);
}

TEST_F(CaldavTest, HostileHugeAndSlowAnswersAreRefused) {
    struct Case {
        std::string mode, expected;
    };
    for (const Case& c : {Case{"laughs", "declares entities"}, Case{"xxe", "declares entities"},
                          Case{"huge", "larger than"}, Case{"slow", "timed out"},
                          Case{"loop", "redirected too often"}}) {
        FakeCaldav server(c.mode);
        // The slow server answers after a minute: 30 s become 0.6 s.
        if (c.mode == "slow") support::scale_timeouts_for_tests(0.02);
        EXPECT_THAT(message_of([&] {
                        caldav::discover({server.url("/"), "alice", "pw"});
                    }),
                    HasSubstr(c.expected))
            << c.mode;
        support::scale_timeouts_for_tests(1);
        if (c.mode == "loop") {
            EXPECT_EQ(server.count("PROPFIND"), 11) << "the first and 10 more";
        }
    }
}

TEST_F(CaldavTest, ServersThatAreNotCaldavAndPlainHttpElsewhere) {
    FeedServer web;
    web.serve("/", "<html>hello</html>");
    web.serve("/.well-known/caldav", "", 404);
    EXPECT_EQ(message_of([&] {
                  caldav::discover({web.url("/"), "alice", "pw"});
              }),
              caldav::NOT_CALDAV);

    // Nothing listening.
    int closed = free_port();
    EXPECT_THAT(
        message_of([&] {
            caldav::discover({"http://127.0.0.1:" + std::to_string(closed) + "/", "alice", "pw"});
        }),
        HasSubstr("Couldn't connect"));

    // No request leaves for a host that would read the password on the way.
    EXPECT_EQ(message_of([] {
                  caldav::discover({"http://calendar.example.com/", "alice", "pw"});
              }),
              "Refusing to send the password over plain http to calendar.example.com: use an https "
              "address");
}

TEST(CaldavNames, AccountNamesReadBack) {
    auto key = caldav::parse_account_name("alice@example.com@https://dav.example.com/");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->user, "alice@example.com");
    EXPECT_EQ(key->server, "https://dav.example.com/");
    EXPECT_FALSE(caldav::parse_account_name("alice@example.com"));
    EXPECT_EQ(caldav::normalized_server(" dav.example.com/x "), "https://dav.example.com/x");
    EXPECT_EQ(caldav::normalized_server("https://alice:S3cret@dav.example.com/a@b"),
              "https://dav.example.com/a@b");
    EXPECT_EQ(caldav::owner_address({"urn:uuid:1", "MAILTO:Bob@Example.com"}), "bob@example.com");
}

}  // namespace
}  // namespace quorvel::testing
