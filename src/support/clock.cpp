#include "support/clock.h"

#include <cmath>
#include <algorithm>
#include <mutex>
#include <thread>

namespace quorvel::support {

namespace {
enum class Mode { Real, Fixed, Running };
std::mutex g_mutex;
Mode g_mode = Mode::Real;
TimePoint g_base;                                // fixed value, or start of a running clock
std::chrono::steady_clock::time_point g_anchor;  // when a running clock was started

TimePoint real_now() {
    return std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now());
}
}  // namespace

TimePoint now() {
    std::lock_guard lock(g_mutex);
    switch (g_mode) {
        case Mode::Fixed: return g_base;
        case Mode::Running:
            return g_base + std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now() -
                                                               g_anchor);
        case Mode::Real: break;
    }
    return real_now();
}

double now_seconds() { return to_seconds(now()); }

void fix_clock(TimePoint t) {
    std::lock_guard lock(g_mutex);
    g_mode = Mode::Fixed;
    g_base = t;
}

void start_clock_at(TimePoint t) {
    std::lock_guard lock(g_mutex);
    g_mode = Mode::Running;
    g_base = t;
    g_anchor = std::chrono::steady_clock::now();
}

void advance_clock(Micros d) {
    std::lock_guard lock(g_mutex);
    if (g_mode == Mode::Real) {
        g_mode = Mode::Running;
        g_base = real_now();
        g_anchor = std::chrono::steady_clock::now();
    }
    g_base += d;
}

void reset_clock() {
    std::lock_guard lock(g_mutex);
    g_mode = Mode::Real;
}

bool clock_is_fixed() {
    std::lock_guard lock(g_mutex);
    return g_mode == Mode::Fixed;
}

bool sleep_for(Micros d, const std::atomic<bool>* stop) {
    TimePoint deadline = now() + d;
    // Short real-time naps, so a stop request or an advanced fixed clock is seen quickly.
    while (now() < deadline) {
        if (stop && stop->load()) return false;
        Micros left = deadline - now();
        std::this_thread::sleep_for(clock_is_fixed() ? Micros(2000) : std::min(left, Micros(50000)));
    }
    return !(stop && stop->load());
}

double to_seconds(TimePoint t) { return static_cast<double>(t.time_since_epoch().count()) / 1e6; }

TimePoint from_seconds(double s) { return TimePoint(Micros(std::llround(s * 1e6))); }

}  // namespace quorvel::support
