/*
 * Expands a simple recurrence rule into start times by arithmetic on whole days since 1970-01-01.
 * simple_occurrences first checks that DTSTART fits its own rule, then walks day, week, month or
 * year periods, gathers the days of each in ascending order and cuts them by DTSTART, UNTIL,
 * COUNT, the window and a step limit. Month and year periods go through the two civil-date
 * conversions, which are each other's inverse. The simple-rules switch is only stored and reported
 * here; the expansion does not consult it.
 */
#include "calendar_data/recurrence.h"

#include <algorithm>
#include <atomic>

namespace quorvel::calendar_data {

namespace {

constexpr long long DAY = 86400;
std::atomic<bool> g_simple_rules{true};

// Rounds down where plain division rounds towards zero, so dates before 1970 land in the right
// day: -1 / 7 gives -1, not 0.
long long floor_div(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Day 0 was a Thursday: (0 + 11) % 7 = 4. Adding 11 also keeps the sum positive for negative days:
// -1 gives 10 % 7 = 3, Wednesday.
int weekday_of(long long days) {
    return static_cast<int>(((days % 7) + 11) % 7);
}  // 0 Sunday

bool leap(long long y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int month_length(long long y, int m) {
    static const int len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : len[m - 1];
}

// The days of one month that the rule's BYMONTHDAY or BYDAY pick (else DTSTART's day), sorted.
void month_days(const SimpleRule& r, long long y, int m, int start_day,
                std::vector<long long>& out) {
    const int len = month_length(y, m);
    const long long first = days_from_civil(y, static_cast<unsigned>(m), 1);
    size_t from = out.size();
    if (!r.by_month_day.empty()) {
        for (int d : r.by_month_day) {
            // Negative days count from the month's end: -1 in a 30-day month is 30 + 1 - 1 = 30.
            // Day 31 there is dropped, not moved into the next month.
            int day = d > 0 ? d : len + 1 + d;
            if (day >= 1 && day <= len) out.push_back(first + day - 1);
        }
    } else if (!r.by_day.empty()) {
        const int first_wd = weekday_of(first);
        for (auto [pos, wd] : r.by_day) {
            // In a 30-day month starting on Thursday (4), Monday (1) has offset (1 - 4 + 7) % 7 =
            // 4 and n = 25 / 7 + 1 = 4: the 5th, 12th, 19th and 26th.
            int offset = (wd - first_wd + 7) % 7;  // the first such weekday, 0-based day
            int n = (len - 1 - offset) / 7 + 1;    // how many the month has
            if (pos == 0) {
                for (int k = 0; k < n; ++k) out.push_back(first + offset + 7 * k);
            } else {
                // With those four Mondays, position 2 gives k = 1, the 12th, and -1 gives k = 3,
                // the 26th; a fifth Monday is passed over.
                int k = pos > 0 ? pos - 1 : n + pos;
                if (k >= 0 && k < n) out.push_back(first + offset + 7 * k);
            }
        }
    } else if (start_day <= len) {
        // A month too short for DTSTART's day gives nothing: a series on the 31st skips April.
        out.push_back(first + start_day - 1);
    }
    // Only this month's part is sorted, as a yearly period appends several months to one list.
    // Repeats go because 31 and -1 name the same day in January.
    std::sort(out.begin() + static_cast<long>(from), out.end());
    out.erase(std::unique(out.begin() + static_cast<long>(from), out.end()), out.end());
}

}  // namespace

// Counts years from 1 March, so that a leap day comes last, in eras of 400 years (146097 days).
// Day 0 gives era 4, yoe 369, doy 306 and mp 10, which is 1 January; January and February belong
// to the next civil year, hence 369 + 1600 + 1 = 1970.
Civil civil_from_days(long long z) {
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<long long>(yoe) + era * 400 + (m <= 2), static_cast<int>(m),
            static_cast<int>(d)};
}

// Gives the starts in [from, to), or nullopt when DTSTART is not an occurrence of the rule. The
// interval must be at least 1, since it divides and drives the walk. Reaching max_steps returns
// what was found so far, and occurrences walked before `from` use up steps too.
std::optional<std::vector<long long>> simple_occurrences(const SimpleRule& r, long long dtstart,
                                                         bool is_date, long long from, long long to,
                                                         long long max_steps) {
    const long long start_day = floor_div(dtstart, DAY);
    const long long clock = is_date ? 0 : dtstart - start_day * DAY;
    const Civil sc = civil_from_days(start_day);
    const int start_wd = weekday_of(start_day);
    // A date-only UNTIL is that day's midnight, also for a timed series (as libical compares).
    const long long last = std::min(to, r.until ? *r.until + 1 : to);

    // Periods: one day, one week (from WKST), one month or one year, `interval` apart.
    const long long week0 = start_day - (start_wd - r.week_start + 7) % 7;
    // Months are numbered in one run so that intervals cross year ends: November 2024 is 24298,
    // three later is 24301, which splits into 2025 and month 2.
    const long long month0 = sc.year * 12 + (sc.month - 1);
    auto period_first_day = [&](long long p) -> long long {
        switch (r.freq) {
            case SimpleRule::Freq::daily:
                return start_day + p * r.interval;
            case SimpleRule::Freq::weekly:
                return week0 + p * 7 * r.interval;
            case SimpleRule::Freq::monthly: {
                long long m = month0 + p * r.interval;
                return days_from_civil(floor_div(m, 12),
                                       static_cast<unsigned>(m - floor_div(m, 12) * 12 + 1), 1);
            }
            case SimpleRule::Freq::yearly:
            default:
                return days_from_civil(sc.year + p * r.interval, 1, 1);
        }
    };
    // The weekdays BYDAY names (DTSTART's without it), as a set and, for weekly periods, as
    // days from the week's start in order.
    unsigned wanted = 0;
    for (auto [pos, wd] : r.by_day) wanted |= 1u << wd;
    if (r.by_day.empty()) wanted = 1u << start_wd;
    int week_offsets[7];
    int week_days = 0;
    // Going from the week's start keeps the offsets ascending: with a Monday start, Tuesday and
    // Sunday give 1 and 6.
    for (int k = 0; k < 7; ++k)
        if (wanted >> ((r.week_start + k) % 7) & 1u) week_offsets[week_days++] = k;
    // Reused from call to call: the probe asks once for every series of a feed.
    thread_local std::vector<long long> days;
    auto period_days = [&](long long p) {
        days.clear();
        switch (r.freq) {
            case SimpleRule::Freq::daily: {
                long long d = start_day + p * r.interval;
                bool ok = r.by_day.empty() || (wanted >> weekday_of(d) & 1u);
                if (ok && r.has_by_month)
                    ok = r.months[static_cast<size_t>(civil_from_days(d).month)];
                if (ok) days.push_back(d);
                break;
            }
            case SimpleRule::Freq::weekly: {
                long long w = week0 + p * 7 * r.interval;
                for (int k = 0; k < week_days; ++k) {
                    long long d = w + week_offsets[k];
                    // Tested day by day, since one week can span two months.
                    if (!r.has_by_month || r.months[static_cast<size_t>(civil_from_days(d).month)])
                        days.push_back(d);
                }
                break;
            }
            case SimpleRule::Freq::monthly: {
                long long m = month0 + p * r.interval;
                long long y = floor_div(m, 12);
                int mo = static_cast<int>(m - y * 12 + 1);
                if (r.has_by_month && !r.months[static_cast<size_t>(mo)]) break;
                month_days(r, y, mo, sc.day, days);
                break;
            }
            case SimpleRule::Freq::yearly: {
                long long y = sc.year + p * r.interval;
                // Taking months in ascending order keeps the whole list sorted, which the early
                // returns in the walk rely on.
                for (int mo = 1; mo <= 12; ++mo)
                    if (r.has_by_month ? r.months[static_cast<size_t>(mo)] : mo == sc.month)
                        month_days(r, y, mo, sc.day, days);
                break;
            }
        }
    };

    // DTSTART must be the rule's own first occurrence, else libical counts differently.
    period_days(0);
    // A Wednesday DTSTART with BYDAY=MO stops here; an empty list, by contrast, means no
    // occurrence in the window.
    if (std::find(days.begin(), days.end(), start_day) == days.end()) return std::nullopt;

    // Without COUNT, start a period before the one holding `from`; with it, count from DTSTART.
    long long p = 0;
    if (r.count == 0 && from > dtstart) {
        const long long from_day = floor_div(from, DAY);
        switch (r.freq) {
            case SimpleRule::Freq::daily:
                p = floor_div(from_day - start_day, r.interval);
                break;
            case SimpleRule::Freq::weekly:
                p = floor_div(from_day - week0, 7LL * r.interval);
                break;
            case SimpleRule::Freq::monthly: {
                Civil f = civil_from_days(from_day);
                p = floor_div(f.year * 12 + (f.month - 1) - month0, r.interval);
                break;
            }
            case SimpleRule::Freq::yearly:
                p = floor_div(civil_from_days(from_day).year - sc.year, r.interval);
                break;
        }
        // Steps one period back but not before DTSTART's own: every second week, with `from` 30
        // days after week0, 30 / 14 gives 2 and the walk starts at 1.
        p = std::max(0LL, p - 1);
    }
    std::vector<long long> out;
    long long seen = 0, steps = 0;
    for (;; ++p) {
        // Periods only move forward: once one begins past the end, none can yield more.
        if (period_first_day(p) * DAY > last + 7 * DAY) break;
        period_days(p);
        for (long long d : days) {
            long long t = d * DAY + clock;
            // The first period can hold days before DTSTART; they are dropped before COUNT sees
            // them.
            if (t < dtstart) continue;
            // `last` is exclusive, but UNTIL was raised by a second, so a start exactly at UNTIL
            // is kept and one at `to` is not.
            if (t >= last) return out;
            // Counted before the window test: a daily COUNT=3 with `from` on the third day gives
            // that day alone.
            if (r.count && ++seen > r.count) return out;
            if (++steps > max_steps) return out;
            if (t >= from) out.push_back(t);
        }
    }
    return out;
}

void use_simple_rules(bool on) {
    g_simple_rules = on;
}
bool simple_rules_used() {
    return g_simple_rules;
}

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's algorithm).
long long days_from_civil(long long y, unsigned m, unsigned d) {
    // January and February count as months 10 and 11 of the March year before: 29 February 2024
    // becomes day 337 + 28 = 365 of 2023, its last.
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe) - 719468;
}

}  // namespace quorvel::calendar_data
