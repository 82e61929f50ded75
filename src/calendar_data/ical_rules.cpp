// Reading libical's rules into the common form of recurrence.h.
#include "calendar_data/ical_rules.h"

#include <algorithm>

namespace quorvel::calendar_data {

namespace {
// Sorts libical's parsed recurrence rules into those the common SimpleRule form can express and
// those it cannot. simple_rule checks and copies, and gives nullopt for a rule that has to stay
// with libical. as_rfc5545 rewrites a rule in place, while sub_daily_step and never_matches answer
// questions about the raw rule. wall_time turns a count of seconds back into libical's time. The
// BY lists end at ICAL_RECURRENCE_ARRAY_MAX, so a first element with that value means an empty
// list.
constexpr long long DAY = 86400;

// Rounds down where C++ division rounds toward zero: -1 / 86400 is 0 in C++, but -1 here. b must
// not be 0.
long long floor_div(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}
}  // namespace

std::optional<SimpleRule> simple_rule(const icalrecurrencetype& rule) {
    constexpr short END = ICAL_RECURRENCE_ARRAY_MAX;
    if (rule.by_second[0] != END || rule.by_minute[0] != END || rule.by_hour[0] != END ||
        rule.by_year_day[0] != END || rule.by_week_no[0] != END || rule.by_set_pos[0] != END)
        return std::nullopt;
    if (rule.rscale && *rule.rscale) return std::nullopt;
    if (rule.skip != ICAL_SKIP_OMIT) return std::nullopt;
    // A count of 0 is let through: it is how libical marks a rule without COUNT.
    if (rule.interval < 1 || rule.count < 0) return std::nullopt;
    SimpleRule r;
    switch (rule.freq) {
        case ICAL_DAILY_RECURRENCE:
            r.freq = SimpleRule::Freq::daily;
            break;
        case ICAL_WEEKLY_RECURRENCE:
            r.freq = SimpleRule::Freq::weekly;
            break;
        case ICAL_MONTHLY_RECURRENCE:
            r.freq = SimpleRule::Freq::monthly;
            break;
        case ICAL_YEARLY_RECURRENCE:
            r.freq = SimpleRule::Freq::yearly;
            break;
        default:
            return std::nullopt;
    }
    r.interval = rule.interval;
    r.count = rule.count;
    if (!icaltime_is_null_time(rule.until)) {
        icaltimetype u = rule.until;
        if (u.month < 1 || u.month > 12 || u.day < 1 || u.day > 31) return std::nullopt;
        // Wall-clock seconds with no zone applied: 1970-01-02 01:00:00 gives 86400 + 3600 = 90000.
        // A date-only UNTIL gives its midnight, and until_is_date tells it from a written
        // 00:00:00.
        r.until =
            days_from_civil(u.year, static_cast<unsigned>(u.month), static_cast<unsigned>(u.day)) *
                DAY +
            (u.is_date ? 0 : u.hour * 3600 + u.minute * 60 + u.second);
        r.until_is_date = u.is_date;
    }
    if (rule.week_start < ICAL_SUNDAY_WEEKDAY || rule.week_start > ICAL_SATURDAY_WEEKDAY)
        return std::nullopt;
    // libical counts Sunday as 1; the common form counts it as 0.
    r.week_start = static_cast<int>(rule.week_start) - 1;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rule.by_day[i] != END; ++i) {
        // The same shift turns libical's "no weekday" into -1, which is refused below. The
        // position is 0 for a plain weekday, and -1FR becomes the pair (-1, 5).
        int wd = static_cast<int>(icalrecurrencetype_day_day_of_week(rule.by_day[i])) - 1;
        int pos = icalrecurrencetype_day_position(rule.by_day[i]);
        if (wd < 0 || wd > 6 || pos < -5 || pos > 5) return std::nullopt;
        r.by_day.emplace_back(pos, wd);
    }
    for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[i] != END; ++i) {
        int d = rule.by_month_day[i];
        if (d == 0 || d < -31 || d > 31) return std::nullopt;
        r.by_month_day.push_back(d);
    }
    for (int i = 0; i < ICAL_BY_MONTH_SIZE && rule.by_month[i] != END; ++i) {
        if (icalrecurrencetype_month_is_leap(rule.by_month[i])) return std::nullopt;
        int m = icalrecurrencetype_month_month(rule.by_month[i]);
        if (m < 1 || m > 12) return std::nullopt;
        r.months[static_cast<size_t>(m)] = true;
        r.has_by_month = true;
    }
    // libical yields a day listed twice twice over, which counts against COUNT.
    // Lists are short in the common rules: compared pairwise there, without a sorted copy.
    auto has_twins = [](const auto& v) {
        if (v.size() <= 8) {
            for (size_t i = 0; i < v.size(); ++i)
                if (std::find(v.begin() + static_cast<long>(i) + 1, v.end(), v[i]) != v.end())
                    return true;
            return false;
        }
        auto sorted = v;
        std::sort(sorted.begin(), sorted.end());
        return std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end();
    };
    if (has_twins(r.by_day) || has_twins(r.by_month_day)) return std::nullopt;
    // A position other than 0, as in 2TU, needs a month to count within, so the monthly and yearly
    // cases below can keep it and the daily and weekly ones cannot.
    bool ordinals =
        std::any_of(r.by_day.begin(), r.by_day.end(), [](auto p) { return p.first != 0; });
    switch (r.freq) {
        case SimpleRule::Freq::daily:
        case SimpleRule::Freq::weekly:
            // BYMONTHDAY limiting a daily or weekly rule, and ordinal weekdays there, are rare.
            if (ordinals || !r.by_month_day.empty()) return std::nullopt;
            break;
        case SimpleRule::Freq::monthly:
            if (!r.by_day.empty() && !r.by_month_day.empty()) return std::nullopt;
            break;
        case SimpleRule::Freq::yearly:
            // Weekdays or month days of a year without BYMONTH, and both at once, stay with
            // libical.
            if ((!r.by_day.empty() || !r.by_month_day.empty()) && !r.has_by_month)
                return std::nullopt;
            if (!r.by_day.empty() && !r.by_month_day.empty()) return std::nullopt;
            break;
    }
    return r;
}

icaltimetype wall_time(long long seconds, bool is_date) {
    // Rounding down keeps rest between 0 and 86399 before 1970 too: -1 gives day -1 and rest
    // 86399, which is 1969-12-31 23:59:59.
    long long d = floor_div(seconds, DAY);
    long long rest = seconds - d * DAY;
    Civil c = civil_from_days(d);
    icaltimetype t = icaltime_null_time();
    t.year = static_cast<int>(c.year);
    t.month = c.month;
    t.day = c.day;
    if (is_date) {
        t.is_date = 1;
    } else {
        t.hour = static_cast<int>(rest / 3600);
        t.minute = static_cast<int>(rest / 60 % 60);
        t.second = static_cast<int>(rest % 60);
    }
    return t;
}

// A yearly rule with month days but no month, such as FREQ=YEARLY;BYMONTHDAY=15, means the 15th of
// each month. Writing out the twelve months makes that explicit, and simple_rule then no longer
// refuses the rule for lack of BYMONTH. A rule with BYMONTH, BYYEARDAY or BYWEEKNO is left as it
// is.
void as_rfc5545(icalrecurrencetype& rule) {
    constexpr short END = ICAL_RECURRENCE_ARRAY_MAX;
    if (rule.freq != ICAL_YEARLY_RECURRENCE || rule.by_month_day[0] == END ||
        rule.by_month[0] != END || rule.by_year_day[0] != END || rule.by_week_no[0] != END)
        return;
    for (short m = 1; m <= 12; ++m) rule.by_month[m - 1] = m;
    // The end mark has to follow the twelfth month directly, as loops over the list stop there.
    rule.by_month[12] = END;
}

// Seconds between two steps of an hourly, minutely or secondly rule: HOURLY with INTERVAL=6 gives
// 21600. Other frequencies give 0, and an interval below 1 counts as 1.
long long sub_daily_step(const icalrecurrencetype& rule) {
    long long unit = rule.freq == ICAL_HOURLY_RECURRENCE     ? 3600
                     : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                     : rule.freq == ICAL_SECONDLY_RECURRENCE ? 1
                                                             : 0;
    return unit * std::max<long long>(1, rule.interval);
}

// True when no listed month is long enough for a listed day: BYMONTH=2 with BYMONTHDAY=30 cannot
// occur, but with BYMONTH=2,3 March can hold it. With either list empty the answer is false.
// February counts as 29 days, so a leap day is possible.
bool never_matches(const icalrecurrencetype& rule) {
    static const int longest[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (rule.by_month[0] == ICAL_RECURRENCE_ARRAY_MAX ||
        rule.by_month_day[0] == ICAL_RECURRENCE_ARRAY_MAX)
        return false;
    for (int d = 0; d < ICAL_BY_MONTHDAY_SIZE && rule.by_month_day[d] != ICAL_RECURRENCE_ARRAY_MAX;
         ++d) {
        int day = rule.by_month_day[d];
        // Counting from the month's end needs the same length: -31 exists just where 31 does.
        if (day < 0) day = -day;
        for (int m = 0; m < ICAL_BY_MONTH_SIZE && rule.by_month[m] != ICAL_RECURRENCE_ARRAY_MAX;
             ++m) {
            int month = icalrecurrencetype_month_month(rule.by_month[m]);
            if (month >= 1 && month <= 12 && day <= longest[month]) return false;
        }
    }
    return true;
}

}  // namespace quorvel::calendar_data
