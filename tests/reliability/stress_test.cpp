// The refresh loop, the workers and the main queue under load: refreshes, sign-ins and
// calendar removals (with their sign-outs) race round after round, while the clock runs
// ahead so that access tokens age out and are refreshed in the middle of it all. At the
// end no calendar and no account is lost, none removed comes back, and a last refresh
// reads every calendar. Meant for ThreadSanitizer as much as for the plain build.
#include <gtest/gtest.h>

#include <set>

#include "app/app_fixture.h"
#include "fakes/fake_google.h"
#include "fakes/feed_server.h"
#include "google_auth/google_auth.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/settings.h"

namespace quorvel::app {
namespace {

using namespace std::chrono_literals;
using quorvel::testing::FakeBrowser;
using quorvel::testing::FakeGoogle;
using quorvel::testing::FeedAnswer;
using quorvel::testing::FeedServer;
using support::ordered_json;

constexpr int ROUNDS = 32;
constexpr int FEEDS = 3;

// A daily meeting: the clock runs a day ahead during the test, and it is still there.
std::string daily_meeting(const std::string& summary, const std::string& start_utc) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:" +
           summary + "\r\nDTSTART:" + start_utc +
           "\r\nDURATION:PT30M\r\nRRULE:FREQ=DAILY\r\nSUMMARY:" + summary +
           "\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
}

// A meeting an hour after the clock's now, as the Calendar API lists it.
ordered_json api_meeting(const std::string& summary) {
    auto start = support::local_instant(support::now() + 1h);
    auto end = support::local_instant(support::now() + 90min);
    return {{"id", summary},
            {"status", "confirmed"},
            {"summary", summary},
            {"start", {{"dateTime", support::format_iso(start)}}},
            {"end", {{"dateTime", support::format_iso(end)}}}};
}

class Stress : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        google.use_in_settings("corp.com");
        // Slow answers widen the windows in which the workers overlap.
        google.delay("/token", 15ms);
        google.delay("/revoke", 15ms);
    }
    void TearDown() override {
        browser.wait();
        AppTest::TearDown();
        support::reset_settings();
    }
    // An account signed in without the browser, with its primary calendar in the list.
    void seed_account(const std::string& account) {
        google.add_account(account);
        google.set_events(account, {api_meeting("Meeting of " + account)});
        auto grant = google.grant(account);
        google_auth::_store_account(
            account, google_auth::TokenEntry::make(grant.access_token, grant.refresh_token,
                                                   support::to_seconds(T0) + 600));
        calendars::add_google(account, account, "", account);
    }
    // Runs the main queue, moving the clock on by `step` each time round, until done().
    template <class F>
    bool pump_until(F done, support::Micros step = 0s) {
        auto& a = backend->application();
        for (int i = 0; i < 3000 && !done(); ++i) {
            a.wait_for_post(5ms);
            a.run_pending();
            if (step.count()) support::advance_clock(step);
        }
        return done();
    }

    FakeGoogle google;
    FakeBrowser browser;
    FeedServer feeds;
};

TEST_F(Stress, RefreshesSignInsAndRemovalsRacingLoseNothing) {
    std::set<std::string> expected_calendars, expected_accounts, expected_meetings;
    for (int k = 0; k < FEEDS; ++k) {
        std::string summary = "Feed meeting " + std::to_string(k);
        FeedAnswer answer;
        answer.body = daily_meeting(summary, "20260301T1" + std::to_string(k) + "0000Z");
        answer.piece_delay = 3ms;
        answer.piece_size = 64;
        feeds.serve("/" + std::to_string(k) + ".ics", answer);
        auto list = calendars::add(feeds.url("/" + std::to_string(k) + ".ics"),
                                   "Feed " + std::to_string(k));
        expected_calendars.insert(list.back().url());
        expected_meetings.insert(summary);
    }
    seed_account("keep@corp.com");
    expected_calendars.insert("keep@corp.com");
    expected_accounts.insert("keep@corp.com");
    expected_meetings.insert("Meeting of keep@corp.com");
    for (int r = 0; r < ROUNDS; ++r) seed_account("leave" + std::to_string(r) + "@corp.com");

    // The real start-up, reading the list file, with the refresh loop running.
    AppOptions options;
    options.start_loops = true;
    options.update_first_delay = 1e9;
    delegate = std::make_unique<AppDelegate>(*backend, options);
    delegate->applicationDidFinishLaunching();
    AppDelegate& d = *delegate;

    for (int r = 0; r < ROUNDS; ++r) {
        std::string n = std::to_string(r);
        std::string fresh = "new" + n + "@corp.com";
        std::string leaving = "leave" + n + "@corp.com";
        google.add_account(fresh);
        google.set_events(fresh, {api_meeting("Meeting of " + fresh)});
        google.choose_account(fresh);
        // An hour on: every access token has aged out, so each refresh in this round also
        // refreshes tokens, writing the store while the sign-in and the sign-out write it.
        support::advance_clock(1h);

        // A sign-in starts; while it runs, a refresh, a removal with its sign-out, and more
        // refreshes queued by the loop as the clock runs.
        size_t opened = backend->system().opened().size();
        call(d.actions, "sign_in");
        call(d.actions, "refresh");
        ASSERT_TRUE(pump_until([&] { return backend->system().opened().size() > opened; }))
            << "round " << r;
        browser.opener()(backend->system().opened().back());
        std::string leaving_id;
        for (const auto& e : d.state->calendars)
            if (e.account() == leaving) leaving_id = e.id();
        ASSERT_FALSE(leaving_id.empty()) << leaving << " is missing before its removal";
        call(d.actions, "remove_calendar", {leaving_id});
        call(d.actions, "refresh");
        ASSERT_TRUE(pump_until([&] { return !d.state->signing_in; }, 7s)) << "round " << r;
        ASSERT_EQ(d.state->sign_in_error, std::nullopt) << "round " << r;
        ASSERT_EQ(d.state->view, "pick");
        call(d.actions, "commit_pick");
        expected_calendars.insert(fresh);
        expected_accounts.insert(fresh);
        expected_meetings.insert("Meeting of " + fresh);
    }

    // Everything in flight lands; then one more refresh reads the final list.
    for (const auto& account : expected_accounts)
        google.set_events(account, {api_meeting("Meeting of " + account)});
    d.wait_for_workers();
    backend->application().run_pending();
    ASSERT_TRUE(pump_until([&] { return !d._fetching; }));
    call(d.actions, "refresh");
    ASSERT_TRUE(pump_until([&] { return !d._fetching; }));
    d.wait_for_workers();
    backend->application().run_pending();

    auto keys = [](const calendars::CalendarList& list) {
        std::set<std::string> out;
        for (const auto& e : list) out.insert(e.kind() == "ics" ? e.url() : e.calendar_id());
        return out;
    };
    EXPECT_EQ(keys(calendars::load()), expected_calendars);
    EXPECT_EQ(keys(d.state->calendars), expected_calendars);
    auto accounts = google_auth::accounts();
    EXPECT_EQ(std::set<std::string>(accounts.begin(), accounts.end()), expected_accounts);
    EXPECT_EQ(google.count("/revoke"), size_t{ROUNDS})
        << "every removed account's grant is revoked";

    // Tokens were refreshed all along, not only handed out by the sign-ins.
    EXPECT_GT(google.count("/token"), size_t{2 * ROUNDS});
    EXPECT_EQ(d.state->error, std::nullopt);
    std::set<std::string> meetings;
    for (const auto& e : d.state->events) meetings.insert(e.summary);
    EXPECT_EQ(meetings, expected_meetings);
    // No worker, queued function or action failed along the way.
    EXPECT_EQ(support::read_file(support::app_support_dir() / "error.log"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::app
