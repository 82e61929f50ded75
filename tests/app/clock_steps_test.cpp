// The refresh loop's waits run on monotonic time: setting the wall clock wakes it at once for a
// new title and a refresh, and entering an alert phase starts the seconds at once.
#include <atomic>

#include "app/constants.h"
#include "app_fixture.h"

namespace quorvel::app {

using calendar_data::Event;
using namespace std::chrono_literals;

class ClockStepsTest : public AppTest {
  protected:
    // The application with its loop thread; every refresh gives back these events.
    AppDelegate& start_looping(std::vector<Event> events) {
        AppOptions o;
        o.calendars = calendars::CalendarList{};
        o.update_first_delay = 1e9;
        o.fetch = [this, events](const calendars::CalendarList&) {
            ++fetches;
            return calendar_data::FetchResult{events, {}};
        };
        delegate = std::make_unique<AppDelegate>(*backend, o);
        delegate->applicationDidFinishLaunching();
        settle();
        return *delegate;
    }
    // Runs the main queue until done() holds, for at most a few seconds of real time.
    template <class F>
    bool pump_until(F done, std::chrono::milliseconds budget = 5s) {
        return run_until(done, budget);
    }

    std::atomic<int> fetches{0};
};

TEST_F(ClockStepsTest, AWallClockStepUpdatesTheTitleAndRefreshesAtOnce) {
    auto& d = start_looping({meeting("Review", 7200)});
    EXPECT_EQ(item().title(), "  Review \u00b7 2h 00m");
    ASSERT_EQ(fetches, 1);
    // The clock does not run: without the step nothing would wake the loop for 30 s.
    struct Case {
        support::Micros step;
        const char* title;
    } cases[] = {{-60s, "  Review \u00b7 2h 01m"}, {3600s, "  Review \u00b7 1h 01m"}};
    for (const auto& c : cases) {
        int before = fetches;
        support::step_clock(c.step);
        ASSERT_TRUE(pump_until([&] {
            return fetches > before && !d.refresh_cycle().is_fetching();
        })) << c.title;
        EXPECT_EQ(item().title(), c.title);
    }
    EXPECT_EQ(fetches, 3);
}

TEST_F(ClockStepsTest, EnteringAnAlertPhaseStartsTheSecondsAtOnce) {
    auto& d = start_looping({meeting("Standup", 302)});
    EXPECT_FALSE(d.refresh_cycle().is_alerting());
    // Two seconds on, a refresh finds the meeting under five minutes away, while the loop is
    // in the middle of its 30-s nap.
    at(2);
    d.callbacks().refresh();
    settle();
    ASSERT_TRUE(d.refresh_cycle().is_alerting());
    int sets = item().title_sets();
    int seconds = 2;
    while (item().title_sets() == sets && seconds < 30) {
        at(++seconds);
        // The main loop's own timer shows the seconds.
        backend->application().fire_due_timers();
        pump_until([&] { return item().title_sets() > sets; }, 500ms);
    }
    EXPECT_LE(seconds, 4) << "the loop slept out its nap";
}

}  // namespace quorvel::app
