// Expansion of the parsed feed over the window: for each series its rule dates (RRULE),
// extra dates (RDATE), less its excluded dates (EXDATE), with the overrides that a
// RECURRENCE-ID pairs with an occurrence (and, with RANGE=THISANDFUTURE, with the later ones).
#include <libical/ical.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "calendar_data/ical_feed.h"
#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_rules.h"

namespace quorvel::calendar_data {

using namespace std::chrono;
using namespace ical;

namespace {

const std::string NO_UID;  // the key of the events that have none

struct TimeValue {
    icaltimetype wall;  // as written, without zone
    Zone zone;
    long long utc = 0;
};

// A DATE or DATE-TIME in its zone: "Z", its TZID or, floating, X-WR-TIMEZONE's or local.
TimeValue time_of(const ZoneTable& zones, const DateTime& t) {
    TimeValue tv;
    tv.zone = t.utc            ? Zone{Zone::utc, nullptr}
              : t.tzid.empty() ? zones.floating
                               : zones.lookup(t.tzid);
    tv.wall = t.wall;
    tv.utc = to_utc(tv.wall, tv.zone);
    return tv;
}

std::optional<TimeValue> time_of(const ZoneTable& zones, const std::optional<DateTime>& t) {
    if (!t) return std::nullopt;
    return time_of(zones, *t);
}

// The key that pairs an override's RECURRENCE-ID with the occurrence it replaces.
struct RecurrenceIdKey {
    bool is_date;
    long long value;  // UTC second, or the date's naive seconds
    auto operator<=>(const RecurrenceIdKey&) const = default;
};

// How an occurrence is laid out from its recurrence start.
struct Shape {
    long long length = 0;                  // to the end; negative when the feed wrote the end first
    std::optional<long long> wall_length;  // floating times keep their wall-clock length
    bool has_end = false;                  // DTEND or DURATION was given
    bool all_day = false;
    Zone start_zone, end_zone;
};

Shape shape_of(const ZoneTable& zones, const VEvent& ev, const TimeValue& dtstart) {
    Shape sh;
    sh.all_day = dtstart.wall.is_date;
    sh.length = sh.all_day ? DAY : 0;
    sh.start_zone = sh.end_zone = dtstart.zone;
    if (ev.has_dtend) {
        if (!ev.dtend) return sh;
        TimeValue e;
        e.wall = ev.dtend->wall;
        // A date-only end on a timed start is that date's midnight, floating like any DATE.
        e.zone = !e.wall.is_date ? time_of(zones, *ev.dtend).zone
                 : sh.all_day    ? dtstart.zone
                                 : zones.floating;
        e.utc = to_utc(e.wall, e.zone);
        sh.length = e.utc - dtstart.utc;
        sh.has_end = true;
        sh.end_zone = e.zone;
        if (e.zone.kind == Zone::local && dtstart.zone.kind == Zone::local && !sh.all_day)
            sh.wall_length = wall_seconds(e.wall) - wall_seconds(dtstart.wall);
    } else if (ev.duration) {
        sh.length = *ev.duration;
        sh.has_end = true;
    }
    return sh;
}

// The end of an occurrence of the shape that starts at `start` (UTC seconds).
long long end_of(long long start, const Shape& sh) {
    if (!sh.wall_length) return start + sh.length;
    return shift_wall(start, *sh.wall_length, sh.start_zone);
}

// An override with RANGE=THISANDFUTURE: it replaces its occurrence and every later one.
struct ThisAndFutureOverride {
    const VEvent* event;
    TimeValue recurrence_id;
    TimeValue start;
    Shape shape;
};

// The overrides of the feed by UID: the occurrences their RECURRENCE-IDs replace, and those
// with RANGE=THISANDFUTURE.
struct Overrides {
    std::map<std::string, std::set<RecurrenceIdKey>> replaced;
    std::map<std::string, std::vector<ThisAndFutureOverride>> this_and_future;
};

Overrides overrides_of(const ZoneTable& zones, const std::vector<VEvent>& events) {
    Overrides ov;
    for (const VEvent& ev : events) {
        if (!ev.recurrence_id) continue;
        TimeValue rid = time_of(zones, *ev.recurrence_id);
        const std::string& uid = ev.uid ? *ev.uid : NO_UID;
        ov.replaced[uid].insert(rid.wall.is_date ? RecurrenceIdKey{true, wall_seconds(rid.wall)}
                                                 : RecurrenceIdKey{false, rid.utc});
        if (!ev.this_and_future) continue;
        if (auto start = time_of(zones, ev.dtstart))
            ov.this_and_future[uid].push_back({&ev, rid, *start, shape_of(zones, ev, *start)});
    }
    return ov;
}

// A THISANDFUTURE override in force from its occurrence on, moving the later ones by its own
// move on the series' wall clock.
struct InForce {
    long long from;
    long long shift;
    const ThisAndFutureOverride* by;
};

// One series being expanded.
struct Series {
    const VEvent* event;
    TimeValue dtstart;
    Shape shape;
    std::vector<InForce> this_and_future;  // by `from`
    // Recurrence starts (UTC) that can reach the window, moved and laid out as they may be.
    long long lo, hi;
};

// Recurrence starts (UTC) -> the end an RDATE period gives it (UTC seconds and its zone).
using Starts = std::map<long long, std::optional<std::pair<long long, Zone>>>;

// The dates left out of a series by EXDATE: instants, and whole days for date-only values.
struct Excluded {
    std::set<long long> instants, dates;
};

// The occurrences overlapping the window, as they are found.
struct Expansion {
    const ZoneTable& zones;
    long long ws, we;
    // Whatever a feed's rules are, reading it must end: past this, the calendar fails.
    steady_clock::time_point deadline;
    std::vector<Occurrence> out;

    void check_deadline() const {
        if (steady_clock::now() > deadline)
            throw FeedError("the feed's recurrences are too complex");
    }

    void emit(const VEvent* event, long long start, long long end, const Shape& sh,
              const Zone& end_zone) {
        const Zone* start_zone = &sh.start_zone;
        const Zone* last_zone = &end_zone;
        // An end written before the start: the meeting still happened, from the earlier time.
        if (end < start) {
            std::swap(start, end);
            std::swap(start_zone, last_zone);
        }
        long long length = end - start;
        bool overlaps = length > 0 ? (start < we && end > ws) : (start >= ws && start < we);
        if (!overlaps) return;
        Occurrence o;
        o.event = event;
        o.all_day = sh.all_day;
        o.floating = start_zone->kind == Zone::local;
        o.start = tp(start);
        o.start_offset = offset_at(start, *start_zone);
        o.has_end = sh.has_end;
        o.end = tp(end);
        o.end_offset = offset_at(end, *last_zone);
        out.push_back(o);
    }
};

// The series of a VEVENT with RRULE or RDATE, on its own wall clock, with the THISANDFUTURE
// overrides of its UID.
Series series_of(const Expansion& x, const VEvent* ev, TimeValue dtstart, Shape shape,
                 const std::vector<ThisAndFutureOverride>* this_and_future) {
    const ZoneTable& zones = x.zones;
    // A series written in UTC in a feed that names its zone by X-WR-TIMEZONE recurs on that
    // zone's wall clock (its days and its daylight-saving changes), as the calendar that
    // wrote it shows it.
    if (dtstart.zone.kind == Zone::utc && zones.floating.kind == Zone::zoned &&
        !dtstart.wall.is_date) {
        dtstart.zone = zones.floating;
        dtstart.wall = to_wall(dtstart.utc, dtstart.zone, false);
        shape.start_zone = zones.floating;
        if (shape.end_zone.kind == Zone::utc) shape.end_zone = zones.floating;
    }
    Series s{ev, dtstart, shape, {}, 0, 0};
    long long longest = std::abs(shape.length), later = 0, earlier = std::max(0LL, -shape.length);
    if (this_and_future) {
        for (const ThisAndFutureOverride& r : *this_and_future) {
            long long from = r.recurrence_id.wall.is_date
                                 ? to_utc(r.recurrence_id.wall, dtstart.zone)
                                 : r.recurrence_id.utc;
            long long shift = wall_seconds(to_wall(r.start.utc, dtstart.zone, false)) -
                              wall_seconds(to_wall(from, dtstart.zone, false));
            s.this_and_future.push_back({from, shift, &r});
            longest = std::max(longest, std::abs(r.shape.length));
            later = std::max(later, shift + DAY);
            earlier = std::max({earlier, -shift + DAY, -r.shape.length});
        }
        std::sort(s.this_and_future.begin(), s.this_and_future.end(),
                  [](const InForce& a, const InForce& b) { return a.from < b.from; });
    }
    s.lo = x.ws - longest - later;
    s.hi = x.we + earlier;
    return s;
}

// The rule's UNTIL on the series' wall clock, and no later than just past the window.
void bound_rule(icalrecurrencetype& rule, const Series& s) {
    const TimeValue& dtstart = s.dtstart;
    // Iteration runs on the series' wall clock without a zone, so a UNTIL in UTC is turned
    // into that wall clock first (libical would read the wall clock as UTC). A floating
    // series with a UTC UNTIL (which RFC 5545 does not allow) reads the UNTIL's digits as its
    // own wall clock.
    if (!icaltime_is_null_time(rule.until) && !rule.until.is_date && icaltime_is_utc(rule.until) &&
        dtstart.zone.kind != Zone::local) {
        icaltimetype u = rule.until;
        u.zone = nullptr;
        rule.until = to_wall(wall_seconds(u), dtstart.zone, false);
    } else {
        rule.until.zone = nullptr;
    }
    // Nothing after the window matters: an UNTIL there also stops libical's search for rules
    // that can never match (BYMONTH=2;BYMONTHDAY=30) long before its year limit.
    icaltimetype stop = to_wall(s.hi + DAY, dtstart.zone, dtstart.wall.is_date);
    if (icaltime_is_null_time(rule.until) || icaltime_compare(rule.until, stop) > 0)
        rule.until = stop;
}

// The rule's starts by the reader's own arithmetic; false when the rule is left to libical.
bool add_simple_rule_dates(Starts& starts, const Series& s, const icalrecurrencetype& rule) {
    const icaltimetype& base = s.dtstart.wall;
    // libical's iterator yields nothing from a DTSTART whose clock is out of range (14:70) or
    // whose day is past its month's end (30 February), nor anything past year 2582 (a series
    // whose end comes centuries before its start looks that far for starts), and the two part
    // ways for a series begun before 1900 or a meeting lasting centuries (a search back to
    // antiquity); such series are left to it. The wall clocks are searched within a margin of
    // the window's instants, which a zone more than a day from UTC leaves.
    static const long long far_future = days_from_civil(2500, 1, 1) * DAY;
    static const long long far_past = days_from_civil(1900, 1, 1) * DAY;
    const bool plain_clock = base.hour <= 23 && base.minute <= 59 && base.second <= 59;
    const bool plain_day = base.day >= 1 && base.month >= 1 && base.month <= 12 &&
                           base.day <= icaltime_days_in_month(base.month, base.year);
    if (!simple_rules_used() || !plain_clock || !plain_day || base.year < 1900 ||
        s.dtstart.zone.far_offsets || s.hi + MARGIN >= far_future || s.lo - MARGIN < far_past)
        return false;
    auto simple = simple_rule(rule);
    if (!simple) return false;
    auto walls = simple_occurrences(*simple, wall_seconds(base), base.is_date, s.lo - MARGIN,
                                    s.hi + MARGIN, MAX_RECUR_STEPS);
    if (!walls) return false;
    int in_window = 0;
    for (long long w : *walls) {
        long long t = to_utc(wall_time(w, base.is_date), s.dtstart.zone);
        if (t >= s.hi) break;
        if (t < s.lo) continue;
        starts.try_emplace(t);
        if (++in_window > MAX_OCCURRENCES_PER_SERIES) break;
    }
    return true;
}

// The rule's starts by libical's iterator.
void add_libical_rule_dates(Starts& starts, const Series& s, const icalrecurrencetype& rule,
                            const Expansion& x) {
    const TimeValue& dtstart = s.dtstart;
    // Start at the window rather than at a DTSTART years back; libical cannot do so for COUNT
    // rules, which COUNT itself bounds.
    const bool jump = rule.count == 0 && s.lo - DAY > dtstart.utc;
    icaltimetype first = dtstart.wall;
    long long step = dtstart.wall.is_date ? 0 : sub_daily_step(rule);
    if (jump && step > 0) {
        // libical's own jump lays an hourly, minutely or secondly rule's grid from the jump
        // rather than from DTSTART (every 5 hours came 2 hours early): the series is started
        // instead at the last step of its own grid before the window. That start is before
        // the window, so it is left out even where the rule's other parts would not give it.
        long long from = wall_seconds(dtstart.wall);
        long long target = wall_seconds(to_wall(s.lo - DAY, dtstart.zone, false));
        first = wall_time(from + std::max(0LL, target - from) / step * step, false);
    }
    std::unique_ptr<icalrecur_iterator, RecurFree> it(icalrecur_iterator_new(rule, first));
    if (!it) return;
    if (jump && step == 0) {
        icaltimetype at = to_wall(s.lo - DAY, dtstart.zone, dtstart.wall.is_date);
        icalrecur_iterator_set_start(it.get(), at);
    }
    int steps = 0, in_window = 0;
    for (icaltimetype t = icalrecur_iterator_next(it.get()); !icaltime_is_null_time(t);
         t = icalrecur_iterator_next(it.get())) {
        if (++steps > MAX_RECUR_STEPS) break;
        if (steps % 1024 == 0) x.check_deadline();
        t.zone = nullptr;
        // Far before the window by its wall clock alone: skip the zone conversion.
        if (!dtstart.zone.far_offsets && wall_seconds(t) < s.lo - MARGIN) continue;
        long long u = to_utc(t, dtstart.zone);
        if (u >= s.hi) break;
        if (u < s.lo) continue;
        starts.try_emplace(u);
        if (++in_window > MAX_OCCURRENCES_PER_SERIES) break;
    }
}

// Rule dates: the starts one RRULE gives near the window.
void add_rule_dates(Starts& starts, const Series& s, icalrecurrencetype rule, const Expansion& x) {
    as_rfc5545(rule);
    if (rule.freq == ICAL_NO_RECURRENCE || never_matches(rule)) return;
    bound_rule(rule, s);
    if (!add_simple_rule_dates(starts, s, rule)) add_libical_rule_dates(starts, s, rule, x);
}

// Extra dates: RDATE's dates and periods; a period's occurrence ends where the period does,
// whatever the series' length.
void add_extra_dates(Starts& starts, const ZoneTable& zones, const VEvent& ev) {
    for (const RDateValue& r : ev.rdates) {
        if (r.time) {
            starts.try_emplace(time_of(zones, *r.time).utc);
            continue;
        }
        TimeValue begin = time_of(zones, *r.period_start);
        auto& end = starts[begin.utc];
        if (r.period_end) {
            TimeValue e = time_of(zones, *r.period_end);
            end = std::pair{e.utc, e.zone};
        } else if (r.period_seconds) {
            end = std::pair{begin.utc + *r.period_seconds, begin.zone};
        }
    }
}

// Excluded dates: EXDATE's instants, and whole days for its date-only values.
Excluded excluded_dates(const ZoneTable& zones, const VEvent& ev) {
    Excluded ex;
    for (const DateTime& t : ev.exdates) {
        TimeValue tv = time_of(zones, t);
        if (tv.wall.is_date)
            ex.dates.insert(wall_seconds(tv.wall));
        else
            ex.instants.insert(tv.utc);
    }
    return ex;
}

// The series' occurrences from its starts: less the excluded dates and those a RECURRENCE-ID
// replaces, moved by a THISANDFUTURE override in force, or as the series lays them out.
void emit_series(Expansion& x, const Series& s, const Starts& starts, const Excluded& excluded,
                 const std::set<RecurrenceIdKey>* replaced) {
    int emitted = 0;
    // The start's date on the series' wall clock, only where a date may leave it out.
    const bool by_date = !excluded.dates.empty() || replaced;
    for (const auto& [start, period] : starts) {
        if (start >= s.hi) break;
        long long date_key = 0;
        if (by_date) {
            icaltimetype date = to_wall(start, s.dtstart.zone, false);
            date.is_date = 1;
            date_key = wall_seconds(date);
        }
        if (excluded.instants.count(start) || (by_date && excluded.dates.count(date_key))) continue;
        if (replaced && (replaced->count(RecurrenceIdKey{false, start}) ||
                         replaced->count(RecurrenceIdKey{true, date_key})))
            continue;
        const InForce* in_force = nullptr;
        for (const InForce& r : s.this_and_future)
            if (r.from < start) in_force = &r;
        if (in_force) {
            long long moved = shift_wall(start, in_force->shift, s.dtstart.zone);
            const Shape& sh = in_force->by->shape;
            x.emit(in_force->by->event, moved, end_of(moved, sh), sh, sh.end_zone);
        } else if (period) {
            Shape sh = s.shape;
            sh.has_end = true;
            x.emit(s.event, start, period->first, sh, period->second);
        } else {
            x.emit(s.event, start, end_of(start, s.shape), s.shape, s.shape.end_zone);
        }
        if (++emitted > MAX_OCCURRENCES_PER_SERIES) break;
    }
}

}  // namespace

std::vector<Occurrence> ParsedFeed::expand() const {
    const ZoneTable& zones = m_impl->zones;
    Expansion x{zones,
                secs_of(m_impl->window.start),
                secs_of(m_impl->window.end),
                steady_clock::now() + seconds(10),
                {}};
    const std::vector<VEvent>& events = m_impl->events;
    Overrides overrides = overrides_of(zones, events);

    for (const VEvent& ev : events) {
        x.check_deadline();
        auto dtstart = time_of(zones, ev.dtstart);
        if (!dtstart) continue;
        Shape shape = shape_of(zones, ev, *dtstart);
        if (ev.has_recurrence_id || (ev.rules.empty() && !ev.has_rdate)) {
            x.emit(&ev, dtstart->utc, end_of(dtstart->utc, shape), shape, shape.end_zone);
            continue;
        }

        const std::string& uid = ev.uid ? *ev.uid : NO_UID;
        auto tf = overrides.this_and_future.find(uid);
        Series s = series_of(x, &ev, *dtstart, shape,
                             tf == overrides.this_and_future.end() ? nullptr : &tf->second);
        Starts starts;
        starts[s.dtstart.utc];  // DTSTART is the first occurrence, whatever the rule says
        for (const icalrecurrencetype* rule : ev.rules) add_rule_dates(starts, s, *rule, x);
        add_extra_dates(starts, zones, ev);
        auto replaced = overrides.replaced.find(uid);
        emit_series(x, s, starts, excluded_dates(zones, ev),
                    replaced == overrides.replaced.end() ? nullptr : &replaced->second);
    }
    return std::move(x.out);
}

}  // namespace quorvel::calendar_data
