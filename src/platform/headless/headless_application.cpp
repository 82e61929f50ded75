#include <algorithm>
#include <iostream>

#include "platform/headless/headless.h"

namespace quorvel::platform::headless {

using support::Micros;
using support::TimePoint;

// Shared by the loop's list and the handle given to the caller. Cancelling only clears the valid
// flag; the list drops the entry at its next sweep.
struct HeadlessApplication::TimerEntry {
    Micros interval;
    bool repeats;
    std::function<void()> fn;
    TimePoint next;
    bool valid = true;
};

namespace {

class HeadlessTimer : public Timer {
  public:
    explicit HeadlessTimer(std::shared_ptr<HeadlessApplication::TimerEntry> e)
        : m_entry(std::move(e)) {}
    void invalidate() override;
    bool is_valid() const override;
    double interval() const override;

  private:
    std::shared_ptr<HeadlessApplication::TimerEntry> m_entry;
};

// A failure that reaches the loop stops that one function, never the loop.
void run_guarded(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const std::exception& e) {
        std::cerr << "quorvel: a main-queue function failed: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "quorvel: a main-queue function failed\n";
    }
}

}  // namespace

void HeadlessTimer::invalidate() {
    m_entry->valid = false;
}
bool HeadlessTimer::is_valid() const {
    return m_entry->valid;
}
double HeadlessTimer::interval() const {
    return std::chrono::duration<double>(m_entry->interval).count();
}

HeadlessApplication::HeadlessApplication() : m_main(std::this_thread::get_id()) {}
HeadlessApplication::~HeadlessApplication() = default;

void HeadlessApplication::post(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(fn));
    }
    // Two waiters need telling: the condition variable serves wait_for_post(), the sleeper serves
    // run().
    m_cv.notify_all();
    m_sleeper.wake();
}

std::shared_ptr<Timer> HeadlessApplication::schedule_timer(double seconds, bool repeats,
                                                           std::function<void()> fn) {
    auto entry = std::make_shared<TimerEntry>();
    entry->interval = std::max(Micros(1), Micros(static_cast<long long>(seconds * 1e6)));
    entry->repeats = repeats;
    entry->fn = std::move(fn);
    entry->next = support::now() + entry->interval;
    {
        std::lock_guard lock(m_mutex);
        m_timers.push_back(entry);
    }
    m_cv.notify_all();
    return std::make_shared<HeadlessTimer>(entry);
}

// Also runs functions that are posted while it works, so one that keeps posting itself keeps this
// call from returning. The count includes functions that threw.
int HeadlessApplication::run_pending() {
    int count = 0;
    for (;;) {
        std::function<void()> fn;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) break;
            // Taken out under the lock but run after it is released, so the function can call
            // post() itself.
            fn = std::move(m_queue.front());
            m_queue.pop_front();
        }
        run_guarded(fn);
        ++count;
    }
    return count;
}

// Takes no lock: the caller must hold m_mutex, as run() does. Cancelled timers are passed over,
// and the result is empty when no valid timer is left.
std::optional<TimePoint> HeadlessApplication::next_due() const {
    std::optional<TimePoint> best;
    for (const auto& t : m_timers)
        if (t->valid && (!best || t->next < *best)) best = t->next;
    return best;
}

std::size_t HeadlessApplication::live_timers() const {
    std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_timers.begin(), m_timers.end(), [](const auto& t) { return t->valid; }));
}

namespace {
// Fires one timer and moves it on; a repeating timer skips moments already past.
void fire(HeadlessApplication::TimerEntry& t, TimePoint now) {
    if (!t.valid) return;
    if (t.repeats) {
        // Moved on before the function runs, in whole intervals so the rhythm holds. With interval
        // 10, next 100 and now 135, next becomes 140 and the function runs once, not four times.
        t.next += t.interval;
        while (t.next <= now) t.next += t.interval;
    } else {
        // Cleared before the call, so the handle already reads as invalid inside the callback.
        t.valid = false;
    }
    auto fn = t.fn;
    run_guarded(fn);
}
}  // namespace

int HeadlessApplication::fire_due_timers() {
    int fired = 0;
    // One reading serves the whole batch. A timer that a callback adds is not in the batch and
    // waits for a later call.
    TimePoint now = support::now();
    std::vector<std::shared_ptr<TimerEntry>> due;
    {
        std::lock_guard lock(m_mutex);
        std::erase_if(m_timers, [](const auto& t) { return !t->valid; });
        for (auto& t : m_timers)
            if (t->next <= now) due.push_back(t);
    }
    std::sort(due.begin(), due.end(),
              [](const auto& a, const auto& b) { return a->next < b->next; });
    for (auto& t : due) {
        // A callback earlier in this batch may have cancelled it after the list was collected.
        if (!t->valid) continue;
        fire(*t, now);
        ++fired;
        // What one timer posts runs before the next timer fires.
        run_pending();
    }
    run_pending();
    return fired;
}

// Steps the clock from one due moment to the next, so each callback sees its own time. With a
// repeating timer of 1 second, advance(3.5) fires it at 1, 2 and 3 seconds, then moves the clock
// by the last half second.
void HeadlessApplication::advance(double seconds) {
    TimePoint target = support::now() + Micros(static_cast<long long>(seconds * 1e6));
    run_pending();
    for (;;) {
        // Looked up afresh each round, since a callback may add or cancel timers. Among equal
        // moments the one added first wins.
        std::shared_ptr<TimerEntry> earliest;
        {
            std::lock_guard lock(m_mutex);
            std::erase_if(m_timers, [](const auto& t) { return !t->valid; });
            for (auto& t : m_timers)
                if (t->next <= target && (!earliest || t->next < earliest->next)) earliest = t;
        }
        if (!earliest) break;
        TimePoint now = support::now();
        // An overdue timer fires at the present time; the clock is not moved back for it.
        if (earliest->next > now) support::advance_clock(earliest->next - now);
        fire(*earliest, support::now());
        run_pending();
    }
    TimePoint now = support::now();
    if (target > now) support::advance_clock(target - now);
    run_pending();
}

// Runs nothing itself. Returns false only when the time is up with the queue empty and no
// terminate; a post made before the call counts at once.
bool HeadlessApplication::wait_for_post(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, timeout, [this] { return !m_queue.empty() || m_terminated; });
}

void HeadlessApplication::run() {
    // With no timer the wait is long, never endless: the loop then simply looks again.
    constexpr auto NO_TIMER_WAIT = std::chrono::hours(24);
    adopt_current_thread();
    for (;;) {
        run_pending();
        fire_due_timers();
        std::optional<TimePoint> due;
        {
            std::lock_guard lock(m_mutex);
            if (m_terminated) return;
            if (!m_queue.empty()) continue;
            due = next_due();
        }
        // A post or a terminate meanwhile ends this wait at once; a clock moved between the
        // two reads ends it early, never late.
        const Micros since = support::monotonic_now();
        m_sleeper.sleep_for(
            due ? std::max(Micros(0), *due - support::now()) : Micros(NO_TIMER_WAIT), since);
    }
}

void HeadlessApplication::terminate() {
    {
        std::lock_guard lock(m_mutex);
        m_terminated = true;
    }
    m_cv.notify_all();
    m_sleeper.wake();
}

}  // namespace quorvel::platform::headless
