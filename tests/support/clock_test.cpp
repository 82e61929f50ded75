#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "support/clock.h"

namespace quorvel::support {

using namespace std::chrono_literals;
using Wake = Sleeper::Wake;

class ClockTest : public ::testing::Test {
  protected:
    void TearDown() override { reset_clock(); }
    static inline const TimePoint T0 =
        TimePoint(std::chrono::sys_days(std::chrono::year{2026} / 3 / 10));

    // Sleeps d on another thread; the future holds how the sleep ended.
    std::future<Wake> sleep_async(Sleeper& s, Micros d) {
        return std::async(std::launch::async, [&s, d] { return s.sleep_for(d); });
    }
    static bool ended(std::future<Wake>& f, std::chrono::milliseconds within = 50ms) {
        return f.wait_for(within) == std::future_status::ready;
    }
};

// On a fixed clock time passes only when the test moves it: a wait of 30 s ends once the clock
// has been moved on 30 s, in steps or at once, and not a moment before.
TEST_F(ClockTest, AFixedClockEndsWaitsWhenItIsMovedOn) {
    fix_clock(T0);
    Sleeper s;
    auto f = sleep_async(s, 30s);
    EXPECT_FALSE(ended(f));
    advance_clock(20s);
    EXPECT_FALSE(ended(f));
    fix_clock(T0 + 29s);
    EXPECT_FALSE(ended(f));
    fix_clock(T0 + 30s);
    ASSERT_TRUE(ended(f, 5s));
    EXPECT_EQ(f.get(), Wake::Deadline);
}

// A wait worked out from a reading of the clock counts from that reading: time that passed
// before the sleeper began to wait is not waited again (a loop that works out its next wake
// and is then slow to sleep must not oversleep).
TEST_F(ClockTest, AWaitCountsFromWhenItWasWorkedOut) {
    fix_clock(T0);
    Sleeper s;
    const Micros since = monotonic_now();
    fix_clock(T0 + 20s);  // time passes between the reading and the wait
    auto short_wait = std::async(std::launch::async, [&] { return s.sleep_for(10s, since); });
    ASSERT_TRUE(ended(short_wait, 5s));
    EXPECT_EQ(short_wait.get(), Wake::Deadline);
    auto long_wait = std::async(std::launch::async, [&] { return s.sleep_for(30s, since); });
    EXPECT_FALSE(ended(long_wait));
    fix_clock(T0 + 30s);
    ASSERT_TRUE(ended(long_wait, 5s));
    EXPECT_EQ(long_wait.get(), Wake::Deadline);
}

// Setting the wall clock wakes a sleeper at once, either way, and moves now() by the step; a
// sleeper that sleeps through steps still waits for the time that really passes.
TEST_F(ClockTest, WallClockStepsWakeSleepersButDoNotMoveDeadlines) {
    for (Micros step : {Micros(-60s), Micros(3600s)}) {
        fix_clock(T0);
        Sleeper s, through(false);
        auto f = sleep_async(s, 30s);
        auto g = sleep_async(through, 30s);
        EXPECT_FALSE(ended(f));
        step_clock(step);
        ASSERT_TRUE(ended(f, 5s));
        EXPECT_EQ(f.get(), Wake::Step);
        EXPECT_EQ(now(), T0 + step);
        EXPECT_FALSE(ended(g));
        advance_clock(30s);
        ASSERT_TRUE(ended(g, 5s));
        EXPECT_EQ(g.get(), Wake::Deadline);
    }
    // A step while nobody sleeps is reported by the next sleep, at once.
    Sleeper later;
    note_clock_step();
    EXPECT_EQ(later.sleep_for(1h), Wake::Step);
}

// The real clock: a wait runs on monotonic time, so a running clock set back an hour neither
// stretches a sleeper that sleeps through steps nor ends it early.
TEST_F(ClockTest, ARunningClockSetBackDoesNotStretchAWait) {
    start_clock_at(T0);
    Sleeper through(false);
    auto started = std::chrono::steady_clock::now();
    auto f = sleep_async(through, 300ms);
    std::this_thread::sleep_for(50ms);
    step_clock(-3600s);
    ASSERT_TRUE(ended(f, 5s));
    EXPECT_EQ(f.get(), Wake::Deadline);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 300ms);
    EXPECT_LT(waited, 3s);
    EXPECT_LT(now(), T0 - 3599s);
}

TEST_F(ClockTest, WakeAndStop) {
    fix_clock(T0);
    Sleeper s;
    auto f = sleep_async(s, 1h);
    EXPECT_FALSE(ended(f));
    s.wake();
    ASSERT_TRUE(ended(f, 5s));
    EXPECT_EQ(f.get(), Wake::Woken);
    s.wake();  // a wake before the sleep ends the next sleep
    EXPECT_EQ(s.sleep_for(1h), Wake::Woken);
    auto g = sleep_async(s, 1h);
    s.stop();
    ASSERT_TRUE(ended(g, 5s));
    EXPECT_EQ(g.get(), Wake::Stopped);
    EXPECT_EQ(s.sleep_for(1h), Wake::Stopped);
}

}  // namespace quorvel::support
