#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "app/app_delegate.h"
#include "platform/headless/headless.h"
#include "support/clock.h"
#include "support/instant.h"
#include "temp_home.h"

namespace quorvel::app {

// A delegate on a fresh headless backend, with the clock fixed and the queue run by the test.
class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        support::fix_clock(T0);
        ::setenv("QUORVEL_RESOURCES", QUORVEL_RESOURCES_DIR, 1);
        ::setenv("TZ", "Europe/Berlin", 1);
        ::tzset();
        backend = &platform::headless::install();
        backend->application().adopt_current_thread();
    }
    void TearDown() override {
        delegate.reset();
        platform::uninstall_backend();
        support::reset_clock();
    }

    // Starts the application with the given calendars and no loop thread.
    AppDelegate& start(calendars::CalendarList list = {}, bool loops = false) {
        AppOptions o;
        o.calendars = std::move(list);
        o.start_loops = loops;
        delegate = std::make_unique<AppDelegate>(*backend, o);
        delegate->applicationDidFinishLaunching();
        settle();
        return *delegate;
    }
    // Runs queued work until the running refresh (if any) has been applied.
    void settle() {
        auto& a = backend->application();
        for (int i = 0; i < 500 && delegate->refresh_cycle().is_fetching(); ++i) {
            a.wait_for_post(std::chrono::milliseconds(20));
            a.run_pending();
        }
        a.run_pending();
        ASSERT_FALSE(delegate->refresh_cycle().is_fetching());
    }
    // Runs queued work until `done` holds or `budget` of real time has gone by (workers post
    // back in real time); whether it holds.
    template <class F>
    bool run_until(F done, std::chrono::milliseconds budget) {
        auto& a = backend->application();
        for (auto waited = std::chrono::milliseconds(0); waited < budget && !done();
             waited += std::chrono::milliseconds(10)) {
            a.wait_for_post(std::chrono::milliseconds(10));
            a.run_pending();
        }
        return done();
    }
    platform::headless::HeadlessStatusItem& item() { return *backend->status_items().back(); }

    static calendar_data::Event meeting(const std::string& summary, double start_offset,
                                        double minutes = 30) {
        calendar_data::Event e;
        e.summary = summary;
        e.id = "cal:" + summary;
        e.calendar_id = "cal";
        e.calendar_name = "Work";
        e.start = support::local_instant(
            T0 + support::Micros(static_cast<long long>(start_offset * 1e6)));
        e.end = support::local_instant(e.start.utc +
                                       support::Micros(static_cast<long long>(minutes * 60e6)));
        return e;
    }
    void at(double seconds_after_t0) {
        support::fix_clock(T0 + support::Micros(static_cast<long long>(seconds_after_t0 * 1e6)));
    }

    static inline const support::TimePoint T0 =
        support::parse_iso("2026-03-10T10:00:00+01:00")->utc;
    quorvel::testing::TempHome home;
    platform::headless::HeadlessBackend* backend = nullptr;
    std::unique_ptr<AppDelegate> delegate;
};

}  // namespace quorvel::app
