// Occurrences of the common recurrence rules, worked out by date arithmetic that jumps
// straight to the window (libical's iterator steps from DTSTART through its calendar code,
// about 4.5 us a step). Rules outside the common set stay with libical; ical_rules.h reads
// a libical rule into this form.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::calendar_data {

// A rule of FREQ DAILY, WEEKLY, MONTHLY or YEARLY with INTERVAL, BYDAY, BYMONTHDAY, BYMONTH,
// WKST, COUNT and UNTIL, in the combinations whose meaning is plain.
struct SimpleRule {
    enum class Freq { daily, weekly, monthly, yearly } freq = Freq::daily;
    int interval = 1;
    int count = 0;                   // 0: no COUNT
    std::optional<long long> until;  // wall seconds, inclusive
    bool until_is_date = false;
    int week_start = 1;                       // 0 Sunday .. 6 Saturday
    std::vector<std::pair<int, int>> by_day;  // (position, weekday 0-6); position 0: every one
    std::vector<int> by_month_day;            // 1..31 or -31..-1
    std::array<bool, 13> months{};            // BYMONTH as a set; all false: none given
    bool has_by_month = false;
};

// The starts of the series from `dtstart` (wall-clock seconds: the date and clock read as
// UTC; a date at midnight when `is_date`) that fall in [from, to), in order, as libical's
// iterator yields them. nullopt when DTSTART is not itself an occurrence of the rule (there
// libical's counting differs from RFC 5545's). Past `max_steps` occurrences from where the
// walk starts (DTSTART with COUNT, else just before `from`) the series is cut short.
std::optional<std::vector<long long>> simple_occurrences(const SimpleRule& rule, long long dtstart,
                                                         bool is_date, long long from, long long to,
                                                         long long max_steps);

// Whether the reader works out common rules itself and reads plain RRULE lines itself, leaving
// them and the lines it never reads out of libical's parse (the default), or leaves all of it
// to libical; the differential test and fuzz target compare the two.
void use_simple_rules(bool on);
bool simple_rules_used();

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
long long days_from_civil(long long y, unsigned m, unsigned d);
struct Civil {
    long long year;
    int month, day;
};
Civil civil_from_days(long long days);

}  // namespace quorvel::calendar_data
