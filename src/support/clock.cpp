#include "support/clock.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

namespace quorvel::support {

namespace {
enum class Mode { Real, Fixed, Running };

// Everything below is guarded by g_mutex; every sleeper is told of each change of the clock.
std::mutex g_mutex;
// Never destroyed: a sleeper may outlive the statics of this file at exit.
std::set<Sleeper*>& sleepers() {
    static auto* all = new std::set<Sleeper*>;
    return *all;
}
Mode g_mode = Mode::Real;
// g_mode == Real, readable without the lock: the real clock is read often, from every thread.
std::atomic<bool> g_real{true};
TimePoint g_base;                                // fixed value, or start of a running clock
std::chrono::steady_clock::time_point g_anchor;  // when a running clock was started
Micros g_advanced{0};                            // a running clock's advances
Micros g_fixed_mono{0};                          // monotonic time of a fixed clock
uint64_t g_steps = 0;

TimePoint real_now() {
    return std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now());
}

Micros steady_micros() {
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

TimePoint now_locked() {
    switch (g_mode) {
        case Mode::Fixed:
            return g_base;
        case Mode::Running:
            return g_base +
                   std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() - g_anchor) +
                   g_advanced;
        case Mode::Real:
            break;
    }
    return real_now();
}

// Monotonic time as sleepers measure it: the system's, plus what tests advanced.
Micros mono_locked() {
    return g_mode == Mode::Fixed ? g_fixed_mono : steady_micros() + g_advanced;
}

void become_fixed_locked() {
    if (g_mode != Mode::Fixed) g_fixed_mono = mono_locked();
    g_mode = Mode::Fixed;
    g_real = g_mode == Mode::Real;
}

void become_running_locked(TimePoint from) {
    // A running clock keeps the monotonic time sleepers measure against.
    Micros mono = mono_locked();
    g_mode = Mode::Running;
    g_real = g_mode == Mode::Real;
    g_base = from;
    g_anchor = std::chrono::steady_clock::now();
    g_advanced = mono - steady_micros();
    g_base -= g_advanced;
}

// The kernel cancels a timer armed with TFD_TIMER_CANCEL_ON_SET whenever the real-time clock is
// set (by hand, by NTP stepping it, or when it is corrected on resume): one blocking read per
// step, no polling. Watched for the whole process from the first sleep on.
void watch_kernel_steps() {
    static std::once_flag once;
    std::call_once(once, [] {
        int fd = ::timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
        if (fd < 0) return;
        std::thread([fd] {
            for (;;) {
                // Armed a century ahead, and again after it would have fired.
                itimerspec far{};
                far.it_value.tv_sec = std::time(nullptr) + 100LL * 366 * 86400;
                if (::timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far,
                                      nullptr) != 0)
                    return;
                uint64_t expirations;
                ssize_t n = ::read(fd, &expirations, sizeof expirations);
                if (n < 0 && errno == ECANCELED)
                    note_clock_step();
                else if (n < 0 && errno != EINTR)
                    return;
            }
        }).detach();
    });
}
}  // namespace

TimePoint now() {
    if (g_real.load()) return real_now();
    std::lock_guard lock(g_mutex);
    return now_locked();
}

double now_seconds() {
    return to_seconds(now());
}

void fix_clock(TimePoint t) {
    {
        std::lock_guard lock(g_mutex);
        Micros moved = g_mode == Mode::Fixed ? t - g_base : Micros(0);
        become_fixed_locked();
        // Moving a fixed clock is time passing, for the sleepers too.
        g_fixed_mono += moved;
        g_base = t;
        Sleeper::notify_all_locked();
    }
}

void start_clock_at(TimePoint t) {
    {
        std::lock_guard lock(g_mutex);
        become_running_locked(t);
        Sleeper::notify_all_locked();
    }
}

void advance_clock(Micros d) {
    {
        std::lock_guard lock(g_mutex);
        if (g_mode == Mode::Real) become_running_locked(real_now());
        if (g_mode == Mode::Fixed) {
            g_base += d;
            g_fixed_mono += d;
        } else {
            g_advanced += d;
        }
        Sleeper::notify_all_locked();
    }
}

void reset_clock() {
    {
        std::lock_guard lock(g_mutex);
        g_mode = Mode::Real;
        g_real = g_mode == Mode::Real;
        g_advanced = Micros(0);
        Sleeper::notify_all_locked();
    }
}

bool clock_is_fixed() {
    std::lock_guard lock(g_mutex);
    return g_mode == Mode::Fixed;
}

void step_clock(Micros d) {
    {
        std::lock_guard lock(g_mutex);
        if (g_mode == Mode::Real) become_running_locked(real_now());
        g_base += d;
        ++g_steps;
        Sleeper::notify_all_locked();
    }
}

void note_clock_step() {
    {
        std::lock_guard lock(g_mutex);
        ++g_steps;
        Sleeper::notify_all_locked();
    }
}

Sleeper::Sleeper(bool wake_on_steps) : m_wake_on_steps(wake_on_steps) {
    std::lock_guard lock(g_mutex);
    m_seen_steps = g_steps;
    sleepers().insert(this);
}

Sleeper::~Sleeper() {
    std::lock_guard lock(g_mutex);
    sleepers().erase(this);
}

void Sleeper::notify_all_locked() {
    for (Sleeper* s : sleepers()) s->m_cv.notify_all();
}

Micros monotonic_now() {
    std::lock_guard lock(g_mutex);
    return mono_locked();
}

Sleeper::Wake Sleeper::sleep_for(Micros d) {
    return sleep_for(d, monotonic_now());
}

Sleeper::Wake Sleeper::sleep_for(Micros d, Micros since) {
    watch_kernel_steps();
    std::unique_lock lock(g_mutex);
    Micros deadline = since + d;
    for (;;) {
        if (m_stopped) return Wake::Stopped;
        if (m_woken) {
            m_woken = false;
            return Wake::Woken;
        }
        if (m_wake_on_steps && g_steps != m_seen_steps) {
            m_seen_steps = g_steps;
            return Wake::Step;
        }
        Micros left = deadline - mono_locked();
        if (left <= Micros(0)) return Wake::Deadline;
        if (g_mode == Mode::Fixed)
            m_cv.wait(lock);
        else
            m_cv.wait_for(lock, left);
    }
}

void Sleeper::wake() {
    {
        std::lock_guard lock(g_mutex);
        m_woken = true;
        m_cv.notify_all();
    }
}

void Sleeper::stop() {
    {
        std::lock_guard lock(g_mutex);
        m_stopped = true;
        m_cv.notify_all();
    }
}

double to_seconds(TimePoint t) {
    return static_cast<double>(t.time_since_epoch().count()) / 1e6;
}

TimePoint from_seconds(double s) {
    return TimePoint(Micros(std::llround(s * 1e6)));
}

}  // namespace quorvel::support
