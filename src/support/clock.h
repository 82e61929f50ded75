#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>

namespace quorvel::support {

using Micros = std::chrono::microseconds;
using TimePoint = std::chrono::sys_time<Micros>;

// The one seam through which every read of "now" passes. Tests and the command
// line's --now can fix it, or start it at an instant and let it run.
TimePoint now();
// Seconds since the epoch, with a fraction.
double now_seconds();

void fix_clock(TimePoint t);       // now() stays at t until advanced
void start_clock_at(TimePoint t);  // now() starts at t and runs with real time
void advance_clock(Micros d);      // time passes: a fixed or started clock moves forward by d
void reset_clock();                // back to the real clock
bool clock_is_fixed();             // true only for a clock that does not run

// The wall clock jumps by d (either way) while monotonic time stands: what setting the system
// clock does, for tests. A real clock becomes a running one, d away from real time.
void step_clock(Micros d);
// The wall clock was set, or the machine woke from suspend: every sleeper wakes with Step.
// Steps of the real clock are seen by the kernel and noted here without being asked.
void note_clock_step();
// The monotonic time sleepers wait on (a fixed clock's moves count as time passing).
Micros monotonic_now();

// Waits on monotonic time, so setting the wall clock neither stretches nor cuts a wait. A wait
// ends at its deadline, or early when woken, stopped or when the wall clock steps; it never
// polls. On a fixed clock, time passes only when a test advances it.
class Sleeper {
  public:
    enum class Wake { Deadline, Woken, Stopped, Step };

    // A sleeper made with wake_on_steps false sleeps through steps: only the time that passed
    // counts.
    explicit Sleeper(bool wake_on_steps = true);
    ~Sleeper();
    Sleeper(const Sleeper&) = delete;
    Sleeper& operator=(const Sleeper&) = delete;

    // Waits up to d. A step or a wake that came since the last wait ends this one at once.
    Wake sleep_for(Micros d);
    // Waits until d after `since`, a monotonic_now() read before d was worked out, so time
    // that passed meanwhile is not waited again.
    Wake sleep_for(Micros d, Micros since);
    // Ends the current (or the next) wait with Woken. Any thread.
    void wake();
    // Ends the current wait and every later one at once with Stopped. Any thread.
    void stop();

    // Every sleeper looks again: the clock changed. The clock's lock is held.
    static void notify_all_locked();

  private:
    // Its own, so that waking one sleeper leaves the others asleep.
    std::condition_variable m_cv;
    const bool m_wake_on_steps;
    bool m_woken = false;
    bool m_stopped = false;
    uint64_t m_seen_steps;
};

double to_seconds(TimePoint t);
TimePoint from_seconds(double s);

}  // namespace quorvel::support
