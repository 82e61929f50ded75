// The refresh loop, the workers and the main queue under load: refreshes, sign-ins and
// calendar removals (with their sign-outs) race round after round, while the clock runs
// ahead so that access tokens age out and are refreshed in the middle of it all. At the
// end no calendar and no account is lost, none removed comes back, and a last refresh
// reads every calendar. Meant for ThreadSanitizer as much as for the plain build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "app/app_fixture.h"
#include "app/constants.h"
#include "fakes/fake_google.h"
#include "fakes/feed_server.h"
#include "google_auth/google_auth.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/process.h"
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
        google_auth::store_account(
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

// The edits one worker makes, in this process or in another: per round, an added calendar,
// a rename, a disable and a removal of calendars seeded for it, and in the token store a
// new account and a sign-out. Keys carry the worker's name, so no two workers touch one entry.
constexpr int EDIT_ROUNDS = 8;
std::string key(const std::string& kind, const std::string& worker, int round) {
    return kind + "-" + worker + "-" + std::to_string(round);
}
void make_edits(const std::string& worker) {
    for (int i = 0; i < EDIT_ROUNDS; ++i) {
        calendars::add("https://example.com/" + key("add", worker, i) + ".ics",
                       key("add", worker, i));
        calendars::rename(key("ren", worker, i), "renamed " + key("ren", worker, i));
        calendars::set_enabled(key("off", worker, i), false);
        calendars::remove(key("del", worker, i));
        google_auth::store_account(key("in", worker, i) + "@corp.com",
                                   google_auth::TokenEntry::make("a", "r", 1));
        google_auth::sign_out(key("out", worker, i) + "@corp.com");
    }
}
void seed_edits(const std::string& worker, calendars::CalendarList& list,
                google_auth::TokenStore& store) {
    for (int i = 0; i < EDIT_ROUNDS; ++i) {
        for (const char* kind : {"ren", "off", "del"}) {
            auto e = calendars::blank_entry("https://example.com/" + key(kind, worker, i) + ".ics",
                                            list);
            e.set("id", key(kind, worker, i));
            list.push_back(e);
        }
        // No refresh token: the sign-out asks nothing of the network.
        store[key("out", worker, i) + "@corp.com"] = google_auth::TokenEntry::make("a", "", 1);
    }
}

// Another process of this test program, started with QUORVEL_STRESS_EDITS naming a worker,
// makes that worker's edits and ends before any test runs.
class EditsInAnotherProcess : public ::testing::Environment {
    void SetUp() override {
        const char* worker = std::getenv("QUORVEL_STRESS_EDITS");
        if (!worker) return;
        try {
            make_edits(worker);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s: %s\n", worker, e.what());
            std::_Exit(1);
        }
        std::_Exit(0);
    }
};
[[maybe_unused]] const auto* const edits_environment =
    ::testing::AddGlobalTestEnvironment(new EditsInAnotherProcess);

// Threads of this process, processes of this program, and the app's own switches edit the
// calendar list and the token store at once, while the app watches them: every change is
// there at the end, and the app shows the list as the file holds it.
TEST_F(Stress, EditsFromThreadsProcessesAndTheAppAtOnceKeepEveryChange) {
    const std::vector<std::string> threads = {"t0", "t1"}, processes = {"p0", "p1", "p2"};
    calendars::CalendarList list;
    google_auth::TokenStore store;
    for (const auto& w : threads) seed_edits(w, list, store);
    for (const auto& w : processes) seed_edits(w, list, store);
    for (int i = 0; i < EDIT_ROUNDS; ++i) {
        auto e =
            calendars::blank_entry("https://example.com/" + key("app", "main", i) + ".ics", list);
        e.set("id", key("app", "main", i));
        list.push_back(e);
    }
    calendars::save(list);
    google_auth::save_tokens(store);

    AppOptions options;
    options.start_loops = false;
    options.fetch = [](const calendars::CalendarList&) { return calendar_data::FetchResult{}; };
    delegate = std::make_unique<AppDelegate>(*backend, options);
    delegate->applicationDidFinishLaunching();
    AppDelegate& d = *delegate;

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        "--gtest_filter=" + std::string(test->test_suite_name()) + "." + test->name();
    std::vector<std::thread> workers;
    std::vector<support::ProcessResult> results(processes.size());
    for (size_t k = 0; k < processes.size(); ++k)
        workers.emplace_back([&, k] {
            results[k] = support::run_program(
                {"/usr/bin/env", "QUORVEL_STRESS_EDITS=" + processes[k], self, filter},
                std::chrono::seconds(240));
        });
    std::vector<std::exception_ptr> failures(threads.size());
    for (size_t k = 0; k < threads.size(); ++k)
        workers.emplace_back([&, k] {
            try {
                make_edits(threads[k]);
            } catch (...) {
                failures[k] = std::current_exception();
            }
        });
    // The app's switches, between looks of its watch.
    for (int i = 0; i < EDIT_ROUNDS; ++i) {
        d.callbacks().toggle_calendar(key("app", "main", i), false);
        backend->application().run_pending();
    }
    for (auto& w : workers) w.join();
    for (const auto& r : results) EXPECT_EQ(r.exit_code, 0) << r.err;
    for (const auto& f : failures) {
        if (f) {
            EXPECT_NO_THROW(std::rethrow_exception(f));
        }
    }
    // The last writes reach the app through its watch, without a clock moving.
    for (int i = 0; i < 500 && d.state().calendars != calendars::load(); ++i) {
        backend->application().wait_for_post(std::chrono::milliseconds(20));
        backend->application().run_pending();
    }
    d.wait_for_workers();
    backend->application().run_pending();

    std::map<std::string, calendars::CalendarEntry> by_url;
    for (const auto& e : calendars::load()) by_url.emplace(e.url(), e);
    auto at = [&](const std::string& k) -> const calendars::CalendarEntry* {
        auto it = by_url.find("https://example.com/" + k + ".ics");
        return it == by_url.end() ? nullptr : &it->second;
    };
    std::set<std::string> accounts;
    for (const auto& a : google_auth::accounts()) accounts.insert(a);
    std::vector<std::string> all = threads;
    all.insert(all.end(), processes.begin(), processes.end());
    for (const auto& w : all)
        for (int i = 0; i < EDIT_ROUNDS; ++i) {
            ASSERT_TRUE(at(key("add", w, i))) << key("add", w, i) << " was lost";
            ASSERT_TRUE(at(key("ren", w, i)));
            EXPECT_EQ(at(key("ren", w, i))->name(), "renamed " + key("ren", w, i));
            ASSERT_TRUE(at(key("off", w, i)));
            EXPECT_FALSE(at(key("off", w, i))->enabled()) << key("off", w, i);
            EXPECT_FALSE(at(key("del", w, i))) << key("del", w, i) << " came back";
            EXPECT_TRUE(accounts.count(key("in", w, i) + "@corp.com")) << key("in", w, i);
            EXPECT_FALSE(accounts.count(key("out", w, i) + "@corp.com")) << key("out", w, i);
        }
    for (int i = 0; i < EDIT_ROUNDS; ++i) {
        ASSERT_TRUE(at(key("app", "main", i)));
        EXPECT_FALSE(at(key("app", "main", i))->enabled()) << "the app's switch " << i;
    }
    EXPECT_EQ(by_url.size(), all.size() * EDIT_ROUNDS * 3 + EDIT_ROUNDS);
    EXPECT_EQ(accounts.size(), all.size() * EDIT_ROUNDS);
    // The app took in what the others wrote.
    EXPECT_EQ(d.state().calendars, calendars::load());
    EXPECT_EQ(support::read_file(support::app_support_dir() / "error.log"), std::nullopt);
}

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
        d.callbacks().sign_in();
        d.callbacks().refresh();
        ASSERT_TRUE(pump_until([&] { return backend->system().opened().size() > opened; }))
            << "round " << r;
        browser.opener()(backend->system().opened().back());
        std::string leaving_id;
        for (const auto& e : d.state().calendars)
            if (e.account() == leaving) leaving_id = e.id();
        ASSERT_FALSE(leaving_id.empty()) << leaving << " is missing before its removal";
        d.callbacks().remove_calendar(leaving_id);
        d.callbacks().refresh();
        ASSERT_TRUE(pump_until([&] { return !d.state().signing_in; }, 7s)) << "round " << r;
        ASSERT_EQ(d.state().sign_in_error, std::nullopt) << "round " << r;
        ASSERT_EQ(d.state().view, views::PopoverView::Pick);
        d.callbacks().commit_pick();
        expected_calendars.insert(fresh);
        expected_accounts.insert(fresh);
        expected_meetings.insert("Meeting of " + fresh);
    }

    // Everything in flight lands; then one more refresh reads the final list.
    for (const auto& account : expected_accounts)
        google.set_events(account, {api_meeting("Meeting of " + account)});
    d.wait_for_workers();
    backend->application().run_pending();
    ASSERT_TRUE(pump_until([&] { return !d.refresh_cycle().is_fetching(); }));
    d.callbacks().refresh();
    ASSERT_TRUE(pump_until([&] { return !d.refresh_cycle().is_fetching(); }));
    d.wait_for_workers();
    backend->application().run_pending();

    auto keys = [](const calendars::CalendarList& list) {
        std::set<std::string> out;
        for (const auto& e : list)
            out.insert(e.kind() == calendars::CalendarKind::Ics ? e.url() : e.calendar_id());
        return out;
    };
    EXPECT_EQ(keys(calendars::load()), expected_calendars);
    EXPECT_EQ(keys(d.state().calendars), expected_calendars);
    auto accounts = google_auth::accounts();
    EXPECT_EQ(std::set<std::string>(accounts.begin(), accounts.end()), expected_accounts);
    EXPECT_EQ(google.count("/revoke"), size_t{ROUNDS})
        << "every removed account's grant is revoked";

    // Tokens were refreshed all along, not only handed out by the sign-ins.
    EXPECT_GT(google.count("/token"), size_t{2 * ROUNDS});
    EXPECT_EQ(d.state().error, std::nullopt);
    std::set<std::string> meetings;
    for (const auto& e : d.state().events) meetings.insert(e.summary);
    EXPECT_EQ(meetings, expected_meetings);
    // No worker, queued function or action failed along the way.
    EXPECT_EQ(support::read_file(support::app_support_dir() / "error.log"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::app
