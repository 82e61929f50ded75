#pragma once
#include <atomic>
#include <chrono>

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
void advance_clock(Micros d);      // moves a fixed or started clock forward
void reset_clock();                // back to the real clock
bool clock_is_fixed();             // true only for a clock that does not run

// Sleeps until the clock has moved on by d: real time for a real or running clock, until a
// test advances it for a fixed one. Returns early (false) once *stop becomes true.
bool sleep_for(Micros d, const std::atomic<bool>* stop = nullptr);

double to_seconds(TimePoint t);
TimePoint from_seconds(double s);

}  // namespace quorvel::support
