// The series probe: whether a VEVENT can reach the window, from the pre-scan's notes.
#include "calendar_data/ical_series_probe.h"

#include <algorithm>
#include <limits>

#include "calendar_data/ical_rules.h"

namespace quorvel::calendar_data::ical {

bool may_reach(const RawEvent& ev, long long ws, long long we,
               std::optional<long long> series_length) {
    if (ev.start == UNKNOWN) return true;  // let the full parse decide
    long long len = ev.length();
    bool own_near = ev.start <= we + MARGIN && ev.start + len >= ws - MARGIN;
    if (ev.has_recurrence_id) {
        if (own_near) return true;
        // The override also moves every later occurrence, to its own start or after.
        if (ev.this_and_future && ev.start <= we + MARGIN) return true;
        if (ev.recurrence_id == UNKNOWN) return true;
        long long master_len = series_length ? std::max(len, *series_length) : len;
        return ev.recurrence_id <= we + MARGIN && ev.recurrence_id + master_len >= ws - MARGIN;
    }
    // An RDATE may come before DTSTART as well as after it: the set is their union.
    if (ev.has_rdate) return true;
    if (ev.rrules > 0) {
        if (ev.start > we + MARGIN) return false;  // the series begins after the window
        if (ev.rrule_open || ev.until == UNKNOWN) return true;
        // DTSTART is the first occurrence even when UNTIL comes before it.
        return std::max(ev.until, ev.start) + len >= ws - MARGIN;
    }
    if (ev.start_is_date) return false;  // a single all-day event is never listed
    return own_near;
}

namespace {

// The least and most UTC offset a zone has around the window (a day's margin each side).
std::pair<long long, long long> offsets_near(const Zone& z, long long ws, long long we) {
    long long lo = std::numeric_limits<long long>::max(),
              hi = std::numeric_limits<long long>::min();
    for (long long t = ws - 2 * DAY; t <= we + 2 * DAY; t += 3600) {
        long long off = offset_at(t, z);
        lo = std::min(lo, off);
        hi = std::max(hi, off);
    }
    return {lo, hi};
}

// A series' rule as the probe reads it: its UNTIL on the wall clock; nullopt for rules the
// probe leaves to the full reading.
std::optional<SimpleRule> probe_rule(std::string_view text) {
    ParsedRule parsed(std::string(text).c_str());
    icalrecurrencetype& rule = parsed.rule();
    if (rule.freq == ICAL_NO_RECURRENCE) return std::nullopt;
    as_rfc5545(rule);
    if (!icaltime_is_null_time(rule.until) && !rule.until.is_date && icaltime_is_utc(rule.until)) {
        // A UTC UNTIL on the wall clock: no zone is a day or more from UTC.
        rule.until = wall_time(wall_seconds(rule.until) + DAY, false);
    }
    rule.until.zone = nullptr;
    return simple_rule(rule);
}

// The rule of a plain text whose one UNTIL is a plain date or date-time, from the rule less
// that part (read once for all its UNTILs) and the UNTIL read as probe_rule reads it: a UTC
// one a day later on the wall clock. nullptr for other texts, left to probe_rule.
const SimpleRule* rule_by_parts(std::string_view text, SeriesProbe& probe) {
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '=' || c == ';' ||
              c == ',' || c == '+' || c == '-'))
            return nullptr;
    size_t at = text.find("UNTIL=");
    if (at == std::string_view::npos || (at > 0 && text[at - 1] != ';') ||
        text.find("UNTIL", at + 1) != std::string_view::npos ||
        text.find("COUNT") != std::string_view::npos)
        return nullptr;
    size_t end = text.find(';', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view value = text.substr(at + 6, end - at - 6);
    bool utc = value.size() == 16 && value.back() == 'Z';
    if (value.size() != 8 && value.size() != 15 && !utc) return nullptr;
    bool is_date = false;
    long long until = naive_seconds(utc ? value.substr(0, 15) : value, &is_date);
    if (until == UNKNOWN) return nullptr;
    // The rest, its parts as written, less the UNTIL part and the semicolon before or after.
    std::string& key = probe.key;
    key.assign(text.substr(0, at > 0 ? at - 1 : 0));
    if (end < text.size()) key.append(text.substr(at > 0 ? end : end + 1));
    auto it = probe.rules_less_until.find(std::string_view(key));
    if (it == probe.rules_less_until.end())
        it = probe.rules_less_until.emplace(key, probe_rule(key)).first;
    if (!it->second) return nullptr;
    probe.with_until = *it->second;
    probe.with_until.until = utc ? until + DAY : until;
    probe.with_until.until_is_date = is_date;
    return &probe.with_until;
}

long long floor_div(long long a, long long b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

int weekday_of(long long days) {
    return static_cast<int>(((days % 7) + 11) % 7);  // 0 Sunday
}

// The weekdays (bit 0 Sunday) a series falls on, whatever its other parts: a weekly rule's
// BYDAY (DTSTART's weekday without one), a daily rule's BYDAY; nullopt for other rules.
std::optional<unsigned> weekdays_of(const SimpleRule& r, int start_weekday) {
    if (r.freq != SimpleRule::Freq::weekly &&
        (r.freq != SimpleRule::Freq::daily || r.by_day.empty()))
        return std::nullopt;
    if (r.by_day.empty()) return 1u << start_weekday;
    unsigned days = 0;
    for (const auto& b : r.by_day) days |= 1u << b.second;
    return days;
}

// The same from a rule's text, without reading it whole: of plain weekly and daily rules, whose
// other parts (INTERVAL, COUNT, UNTIL, WKST) only thin out those days. nullopt for the others
// (a BYHOUR, say, moves starts to other clocks and so to other days).
std::optional<unsigned> weekdays_of(std::string_view text, int start_weekday) {
    static constexpr std::string_view DAYS[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};
    std::optional<bool> weekly;
    std::optional<unsigned> by_day;
    for (size_t pos = 0; pos <= text.size();) {
        size_t semi = text.find(';', pos);
        if (semi == std::string_view::npos) semi = text.size();
        std::string_view part = text.substr(pos, semi - pos);
        pos = semi + 1;
        size_t eq = part.find('=');
        if (eq == std::string_view::npos) return std::nullopt;
        std::string_view name = part.substr(0, eq), value = part.substr(eq + 1);
        if (name == "FREQ") {
            if (weekly || (value != "WEEKLY" && value != "DAILY")) return std::nullopt;
            weekly = value == "WEEKLY";
        } else if (name == "BYDAY") {
            if (by_day || value.empty()) return std::nullopt;
            unsigned days = 0;
            for (size_t at = 0; at <= value.size(); at += 3) {
                std::string_view day = value.substr(at, 2);
                auto it = std::find(std::begin(DAYS), std::end(DAYS), day);
                if (it == std::end(DAYS) || (at + 2 < value.size() && value[at + 2] != ','))
                    return std::nullopt;
                days |= 1u << (it - std::begin(DAYS));
            }
            by_day = days;
        } else if (name != "INTERVAL" && name != "COUNT" && name != "UNTIL" && name != "WKST") {
            return std::nullopt;
        }
    }
    if (!weekly || (!*weekly && !by_day)) return std::nullopt;
    return by_day ? *by_day : 1u << start_weekday;
}

// Whether a series of these weekdays may have a start in [from, to): a start is on a day at
// DTSTART's clock.
bool on_weekdays(unsigned weekdays, long long dtstart, bool is_date, long long from, long long to) {
    const long long start_day = floor_div(dtstart, DAY);
    const long long clock = is_date ? 0 : dtstart - start_day * DAY;
    // The days whose start lies in [from, to).
    const long long first = -floor_div(clock - from, DAY), last = -floor_div(clock - to, DAY) - 1;
    if (last - first >= 6) return true;
    for (long long d = first; d <= last; ++d)
        if (weekdays & (1u << weekday_of(d))) return true;
    return false;
}

}  // namespace

std::optional<bool> series_reaches(const RawEvent& ev, SeriesProbe& probe, long long ws,
                                   long long we) {
    const ZoneTable& zones = probe.zones;
    bool x_wr_timezone = probe.x_wr_timezone;
    if (ev.rrules != 1 || ev.has_rdate || ev.has_recurrence_id || ev.start == UNKNOWN ||
        ev.rrule.empty() || ev.dtstarts != 1 || ev.dtends > 1)
        return std::nullopt;
    // libical may keep a quoted TZID's quotes, and so read another zone than this would.
    if (ev.start_tzid.starts_with('"') || ev.end_tzid.starts_with('"')) return std::nullopt;
    // A UTC series of a feed with X-WR-TIMEZONE recurs on that zone's wall clock, not its own.
    if (ev.start_utc && x_wr_timezone) return std::nullopt;
    if (find_ci(ev.rrule, "RSCALE") != std::string_view::npos) return std::nullopt;
    auto key = std::pair{ev.start_tzid, ev.start_utc};
    auto known = probe.zones_near.find(key);
    if (known == probe.zones_near.end()) {
        Zone zone{Zone::utc, nullptr};
        if (!ev.start_utc)
            zone =
                ev.start_tzid.empty() ? zones.floating : zones.lookup(std::string(ev.start_tzid));
        known =
            probe.zones_near.emplace(key, SeriesProbe::ZoneNear{zone, offsets_near(zone, ws, we)})
                .first;
    }
    // A TZID that names no zone reads as floating: leave that to the full reading.
    if (!ev.start_utc && !ev.start_tzid.empty() && known->second.zone.kind == Zone::local)
        return std::nullopt;
    auto [off_lo, off_hi] = known->second.offsets;
    // The longest an occurrence can last in UTC; an end in another zone may be a day off.
    long long length;
    if (ev.has_dtend) {
        if (ev.dtend == UNKNOWN || ev.dtend < ev.start) return std::nullopt;
        bool same_zone = ev.end_tzid == ev.start_tzid && ev.end_utc == ev.start_utc;
        length = ev.dtend - ev.start + (same_zone ? off_hi - off_lo : 2 * DAY);
    } else if (ev.has_duration) {
        if (ev.duration == UNKNOWN || ev.duration < 0) return std::nullopt;
        length = ev.duration;
    } else {
        length = ev.start_is_date ? DAY : 0;
    }
    // An occurrence at wall time w starts at w - offset in UTC; an hour's slack each side. A
    // long one may start far from the window, where the offsets above do not hold.
    long long from = ws + off_lo - length - 3600, to = we + off_hi + 3600;
    if (length > DAY) from = ws - length - 2 * DAY;
    // DTSTART is the first occurrence whatever the rule gives (an UNTIL before it, say).
    if (ev.start >= from && ev.start < to) return true;
    // Most series of an export fall on other weekdays than the window's: told from the text.
    const int start_weekday = weekday_of(floor_div(ev.start, DAY));
    if (auto days = weekdays_of(ev.rrule, start_weekday);
        days && !on_weekdays(*days, ev.start, ev.start_is_date, from, to))
        return false;
    const SimpleRule* simple = rule_by_parts(ev.rrule, probe);
    if (!simple) {
        auto rule = probe.rules.find(ev.rrule);
        if (rule == probe.rules.end())
            rule = probe.rules.emplace(ev.rrule, probe_rule(ev.rrule)).first;
        if (!rule->second) return std::nullopt;
        simple = &*rule->second;
    }
    if (auto days = weekdays_of(*simple, start_weekday);
        days && !on_weekdays(*days, ev.start, ev.start_is_date, from, to))
        return false;
    auto found = simple_occurrences(*simple, ev.start, ev.start_is_date, from, to, MAX_RECUR_STEPS);
    if (!found) return std::nullopt;
    return !found->empty();
}

}  // namespace quorvel::calendar_data::ical
