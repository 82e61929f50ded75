#pragma once
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "support/clock.h"

namespace quorvel::support {

// A moment in time, compared by its UTC point, that remembers the UTC offset its
// source wrote it in (event ids and --json output show that offset).
struct Instant {
    TimePoint utc{};
    int offset_seconds = 0;  // east of UTC

    friend bool operator==(const Instant& a, const Instant& b) { return a.utc == b.utc; }
    friend auto operator<=>(const Instant& a, const Instant& b) { return a.utc <=> b.utc; }
};

// An instant in the process's local zone (offset taken from TZ at that moment).
Instant local_instant(TimePoint t);

// Broken-down local wall-clock time of a UTC point (process zone, TZ).
struct LocalTime {
    int year, month, day, hour, minute, second;
    int offset_seconds;
};
LocalTime to_local(TimePoint t);
std::chrono::year_month_day local_date(TimePoint t);
// The instant at which the given local wall-clock time happens (DST gaps resolve forward).
TimePoint from_local(std::chrono::year_month_day d, int hour = 0, int minute = 0, int second = 0);

// "2024-05-02T09:30:00+02:00"; ".ffffff" before the offset only when the fraction is not zero.
std::string format_iso(const Instant& i);
// Local "YYYY-MM-DDTHH:MM:SS" without zone, as log lines write it.
std::string format_local_iso(TimePoint t);
// "HH:MM" on the 24-hour clock in local time.
std::string format_local_hm(TimePoint t);

// Reads ISO 8601: a date, "T" or space, a time with optional fraction, then "Z", an offset
// or nothing (local time). A bare date is local midnight. Nullopt when it is not one.
std::optional<Instant> parse_iso(std::string_view text);

}  // namespace quorvel::support
