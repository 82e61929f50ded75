// Zone offsets by date arithmetic, for the zones written in the plain yearly form.
#include "calendar_data/ical_zone_rules.h"

#include <algorithm>
#include <optional>

#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_zones.h"
#include "calendar_data/recurrence.h"

namespace quorvel::calendar_data::ical {

namespace {

// 0 Sunday .. 6 Saturday.
int weekday_of(long long days) {
    long long w = (days + 4) % 7;  // 1970-01-01 was a Thursday
    return static_cast<int>(w < 0 ? w + 7 : w);
}

int days_in_month(long long year, int month) {
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : DAYS[month - 1];
}

// A yearly rule of one month and one weekday of it ("2SU", "-1SU"), as zones write them.
struct YearlyRule {
    int month;
    int position;  // 1..4 or -4..-1; 0: DTSTART's day of the month (no BYDAY)
    int weekday;   // 0 Sunday .. 6 Saturday
    int month_day = 0;
    std::optional<long long> until;  // wall seconds, inclusive
};

bool no_list(const short* list) {
    return list[0] == ICAL_RECURRENCE_ARRAY_MAX;
}

// The rule in the plain yearly form (or a fixed day of one month); nullopt for any other
// (COUNT, INTERVAL, more than one month or weekday, a fifth weekday that some months lack, a
// date UNTIL, RSCALE).
std::optional<YearlyRule> yearly_rule(const icalrecurrencetype& r, const icaltimetype& dtstart,
                                      int offset_from) {
    if (r.freq != ICAL_YEARLY_RECURRENCE || r.interval != 1 || r.count != 0 || r.rscale ||
        !no_list(r.by_second) || !no_list(r.by_minute) || !no_list(r.by_hour) ||
        !no_list(r.by_month_day) || !no_list(r.by_year_day) || !no_list(r.by_week_no) ||
        !no_list(r.by_set_pos) ||
        (!no_list(r.by_day) && r.by_day[1] != ICAL_RECURRENCE_ARRAY_MAX) || no_list(r.by_month) ||
        r.by_month[1] != ICAL_RECURRENCE_ARRAY_MAX)
        return std::nullopt;
    YearlyRule y;
    y.month = r.by_month[0];
    if (y.month < 1 || y.month > 12) return std::nullopt;
    if (no_list(r.by_day)) {
        // DTSTART's day in the month, where every year has it (the database writes these).
        y.position = 0;
        y.weekday = 0;
        y.month_day = dtstart.day;
        if (y.month_day < 1 || y.month_day > days_in_month(2001, y.month)) return std::nullopt;
    } else {
        y.position = icalrecurrencetype_day_position(r.by_day[0]);
        int day = static_cast<int>(icalrecurrencetype_day_day_of_week(r.by_day[0]));
        if (y.position == 0 || y.position > 4 || y.position < -4 || day < ICAL_SUNDAY_WEEKDAY ||
            day > ICAL_SATURDAY_WEEKDAY)
            return std::nullopt;
        y.weekday = day - ICAL_SUNDAY_WEEKDAY;
    }
    if (!icaltime_is_null_time(r.until)) {
        if (r.until.is_date || !valid_time(r.until)) return std::nullopt;
        // A UTC UNTIL is read on the wall clock before the change, as libical reads it.
        y.until = wall_seconds(r.until) + (icaltime_is_utc(r.until) ? offset_from : 0);
    }
    return y;
}

// The day (since 1970) of the rule's weekday in its month of `year`.
long long rule_day(const YearlyRule& r, long long year) {
    long long first = days_from_civil(year, static_cast<unsigned>(r.month), 1);
    if (r.position == 0) return first + r.month_day - 1;
    if (r.position > 0)
        return first + (r.weekday - weekday_of(first) + 7) % 7 + 7 * (r.position - 1);
    long long last = first + days_in_month(year, r.month) - 1;
    return last - (weekday_of(last) - r.weekday + 7) % 7 - 7 * (-r.position - 1);
}

// The changes one STANDARD or DAYLIGHT part adds; false when its form is not plain.
bool add_part_changes(icalcomponent* part, std::vector<ZoneRules::Change>& out) {
    bool daylight = icalcomponent_isa(part) == ICAL_XDAYLIGHT_COMPONENT;
    std::optional<icaltimetype> dtstart;
    std::optional<int> to, from;
    bool has_rrule = false;
    for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
        switch (icalproperty_isa(p)) {
            case ICAL_DTSTART_PROPERTY:
                dtstart = icalproperty_get_dtstart(p);
                break;
            case ICAL_TZOFFSETTO_PROPERTY:
                to = icalproperty_get_tzoffsetto(p);
                break;
            case ICAL_TZOFFSETFROM_PROPERTY:
                from = icalproperty_get_tzoffsetfrom(p);
                break;
            case ICAL_RRULE_PROPERTY:
                has_rrule = true;
                break;
            default:
                break;
        }
    }
    // A part without TZOFFSETFROM keeps its offset (Outlook for Mac writes such parts for
    // zones without daylight time); one missing DTSTART or TZOFFSETTO counts for nothing.
    if (to && !from) from = to;
    if (!dtstart || !to) return true;
    if (!valid_time(*dtstart) || dtstart->is_date || dtstart->zone) return false;
    if (dtstart->hour > 23 || dtstart->minute > 59 || dtstart->second > 59) return false;
    const long long start = wall_seconds(*dtstart);
    const long long clock = dtstart->hour * 3600 + dtstart->minute * 60 + dtstart->second;
    auto add = [&](long long wall) { out.push_back({wall - *from, *to, *from, daylight}); };
    if (!has_rrule) add(start);
    for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
        if (icalproperty_isa(p) == ICAL_RDATE_PROPERTY) {
            icaldatetimeperiodtype rdate = icalproperty_get_rdate(p);
            if (!valid_time(rdate.time)) return false;  // a period, or no date
            if (rdate.time.is_date)  // at DTSTART's clock, read as UTC as libical reads it
                out.push_back({wall_seconds(rdate.time) + clock, *to, *from, daylight});
            else if (icaltime_is_utc(rdate.time))
                out.push_back({wall_seconds(rdate.time), *to, *from, daylight});
            else
                add(wall_seconds(rdate.time));
        } else if (icalproperty_isa(p) == ICAL_RRULE_PROPERTY) {
            auto rule = yearly_rule(icalproperty_get_rrule(p), *dtstart, *from);
            if (!rule) return false;
            // DTSTART is a change whether or not the rule gives it.
            add(start);
            for (long long year = dtstart->year; year <= LAST_PLAIN_YEAR; ++year) {
                long long at = rule_day(*rule, year) * DAY + clock;
                if (at <= start) continue;
                if (rule->until && at > *rule->until) break;
                add(at);
            }
        }
    }
    return true;
}

}  // namespace

std::optional<icaltimetype> plain_onset_in_1970(const icalrecurrencetype& rule,
                                                const icaltimetype& dtstart) {
    auto r = yearly_rule(rule, dtstart, 0);
    // A clock past 23:59:59 (00:57:84) libical's iterator reads its own way.
    if (!r || dtstart.is_date || dtstart.hour > 23 || dtstart.minute > 59 || dtstart.second > 59)
        return std::nullopt;
    long long clock = dtstart.hour * 3600 + dtstart.minute * 60 + dtstart.second;
    return wall_time(rule_day(*r, 1970) * DAY + clock, false);
}

std::shared_ptr<const ZoneRules> plain_zone_rules(icaltimezone* tz) {
    if (!tz) return nullptr;
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return nullptr;
    auto rules = std::make_shared<ZoneRules>();
    for (icalcomponent* part = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); part;
         part = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        icalcomponent_kind kind = icalcomponent_isa(part);
        if (kind != ICAL_XSTANDARD_COMPONENT && kind != ICAL_XDAYLIGHT_COMPONENT) continue;
        if (!add_part_changes(part, rules->changes)) return nullptr;
    }
    std::stable_sort(rules->changes.begin(), rules->changes.end(),
                     [](const auto& a, const auto& b) { return a.utc < b.utc; });
    return rules;
}

int own_offset_of_utc(const ZoneRules& r, long long utc, bool* daylight) {
    const auto& c = r.changes;
    *daylight = false;
    if (c.empty()) return 0;
    auto after = std::upper_bound(
        c.begin(), c.end(), utc, [](long long t, const ZoneRules::Change& x) { return t < x.utc; });
    if (after == c.begin()) {
        *daylight = !c.front().daylight;
        return c.front().prev_offset;
    }
    *daylight = std::prev(after)->daylight;
    return std::prev(after)->offset;
}

// A change counts from the earlier of its two wall readings, found by libical's search: from
// a change near the time read as UTC, stepping on while the changes are not later.
int own_offset_of_wall(const ZoneRules& r, long long wall, bool want_daylight) {
    const auto& c = r.changes;
    if (c.empty()) return 0;
    size_t lower = 0, upper = c.size(), middle = 0;
    while (lower < upper) {
        middle = (lower + upper) / 2;
        if (wall == c[middle].utc) break;
        if (wall < c[middle].utc)
            upper = middle;
        else
            lower = middle + 1;
    }
    size_t i = middle;
    bool backwards = false;
    std::optional<size_t> use;
    for (;;) {
        const auto& x = c[i];
        long long from = x.utc + std::min(x.offset, x.prev_offset);
        if (wall >= from)
            use = i;
        else
            backwards = true;
        if (backwards && use) break;
        if (i == 0 && backwards) return x.prev_offset;
        i = backwards ? i - 1 : i + 1;
        if (i >= c.size()) break;
    }
    const ZoneRules::Change* x = &c[*use];
    if (x->offset<x->prev_offset&& * use> 0 && wall < x->utc + x->prev_offset) {
        const ZoneRules::Change& before = c[*use - 1];
        if (x->daylight != want_daylight && before.daylight == want_daylight) x = &before;
    }
    return x->offset;
}

}  // namespace quorvel::calendar_data::ical
