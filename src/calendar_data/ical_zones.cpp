// Zone arithmetic over libical, the system's zone database and the local zone.
#include "calendar_data/ical_zones.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_zone_rules.h"
#include "calendar_data/windows_zones.h"
#include "support/instant.h"

namespace quorvel::calendar_data::ical {

using namespace std::chrono;

namespace {

struct ZoneFree {
    void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
};

std::once_flag g_ical_setup;

// Zones built from the system's zone data for IANA names libical's own list lacks; kept for
// the process's life, as libical keeps its builtin zones.
std::mutex g_system_zones_lock;
std::map<std::string, std::unique_ptr<icaltimezone, ZoneFree>>& system_zones() {
    static std::map<std::string, std::unique_ptr<icaltimezone, ZoneFree>> zones;
    return zones;
}

icaltimezone* iana_zone(const std::string& name) {
    if (name.empty() || name.find("..") != std::string::npos) return nullptr;
    static std::mutex builtin_lock;  // libical's builtin zone loading is not thread-safe
    {
        std::lock_guard<std::mutex> g(builtin_lock);
        if (icaltimezone* z = icaltimezone_get_builtin_timezone(name.c_str())) return z;
        if (icaltimezone* z = icaltimezone_get_builtin_timezone_from_tzid(name.c_str())) return z;
    }
    std::lock_guard<std::mutex> g(g_system_zones_lock);
    auto& zones = system_zones();
    if (auto it = zones.find(name); it != zones.end()) return it->second.get();
    icaltimezone* made = nullptr;
    if (icalcomponent* comp = icaltzutil_fetch_timezone(name.c_str())) {
        made = icaltimezone_new();
        if (!icaltimezone_set_component(made, comp)) {
            icaltimezone_free(made, 1);
            icalcomponent_free(comp);
            made = nullptr;
        }
    }
    zones[name].reset(made);
    return made;
}

// libical works out a zone's changes from its first rule up to the year asked, again each
// time a later year is asked: a series running for centuries took seconds. The Gregorian
// calendar repeats every 400 years, weekdays included, so a zone's rules give the same
// answer 400 years earlier; times from FAR_YEAR on are asked as their twin in 2000-2399.
constexpr int FAR_YEAR = 2400;
constexpr long long CYCLE_YEARS = 400;
constexpr long long CYCLE = 146097 * DAY;
const long long FAR_SECS = days_from_civil(FAR_YEAR, 1, 1) * DAY;

long long cycles_back(long long utc) {
    return utc < FAR_SECS ? 0 : (utc - FAR_SECS) / CYCLE + 1;
}
long long cycles_back(const icaltimetype& t) {
    return t.year < FAR_YEAR ? 0 : (t.year - FAR_YEAR) / CYCLE_YEARS + 1;
}

// At the first time read in a zone, libical works out every change of its rules from their
// DTSTART to some years past the year asked, with no limit: a feed's zone changing every
// minute since 1970 took minutes and gigabytes. Real zones change a few times a year (from
// 1601 in Outlook's), so a zone with more changes than this up to the latest year it can be
// asked (FAR_YEAR, and libical's few years beyond) is not used.
constexpr int MAX_ZONE_CHANGES = 5000;

// At most how many times a common rule can recur from `dtstart` to the end of `until_year`,
// from its frequency and lists alone; nullopt for the rules only libical expands. Stepping
// through Outlook's zones from 1601 with libical's iterator took 20 ms.
std::optional<long long> changes_bound(const icalrecurrencetype& rule, const icaltimetype& dtstart,
                                       int until_year) {
    auto simple = simple_rule(rule);
    if (!simple) return std::nullopt;
    // A weekday comes at most five times a month, an ordinal weekday or a month day once.
    long long weekdays = 0;
    for (auto [position, weekday] : simple->by_day) weekdays += position == 0 ? 5 : 1;
    long long in_month =
        std::max<long long>({1, weekdays, static_cast<long long>(simple->by_month_day.size())});
    long long months =
        simple->has_by_month ? std::count(simple->months.begin(), simple->months.end(), true) : 12;
    long long per_year = 0;
    switch (simple->freq) {
        case SimpleRule::Freq::daily:
            per_year = 366;
            break;
        case SimpleRule::Freq::weekly:
            per_year = 54 * std::max<long long>(1, static_cast<long long>(simple->by_day.size()));
            break;
        case SimpleRule::Freq::monthly:
            per_year = months * in_month;
            break;
        case SimpleRule::Freq::yearly:
            per_year = (simple->has_by_month ? months : 1) * in_month;
            break;
    }
    long long years = std::max(0, until_year - dtstart.year + 1);
    // DTSTART itself comes first even where the rule would not give it.
    return years * per_year + 1;
}

// Outlook writes its zones' rules as running from 1601, and libical works out every change from
// the first onset when a zone is first read: 860 steps of its ICU-based iterator for Eastern
// Standard Time, some 10 ms. A rule that runs on unchanged (no UNTIL, no COUNT) is started at its
// first onset from 1970 instead; the offsets from then on are the same.
void start_endless_rules_in_1970(icaltimezone* tz) {
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return;
    const icaltimetype epoch = wall_time(0, false);
    for (icalcomponent* sub = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        icalproperty* start = icalcomponent_get_first_property(sub, ICAL_DTSTART_PROPERTY);
        icalproperty* rrule = icalcomponent_get_first_property(sub, ICAL_RRULE_PROPERTY);
        if (!start || !rrule || icalcomponent_get_next_property(sub, ICAL_RRULE_PROPERTY) ||
            icalcomponent_get_first_property(sub, ICAL_RDATE_PROPERTY))
            continue;
        icaltimetype dtstart = icalproperty_get_dtstart(start);
        icalrecurrencetype rule = icalproperty_get_rrule(rrule);
        if (!valid_time(dtstart) || dtstart.year >= 1970 || rule.count != 0 ||
            !icaltime_is_null_time(rule.until))
            continue;
        if (auto first = plain_onset_in_1970(rule, dtstart)) {
            icalproperty_set_dtstart(start, *first);
            continue;
        }
        std::unique_ptr<icalrecur_iterator, RecurFree> it(icalrecur_iterator_new(rule, dtstart));
        if (!it || !icalrecur_iterator_set_start(it.get(), epoch)) continue;
        icaltimetype first = icalrecur_iterator_next(it.get());
        if (icaltime_is_null_time(first) || first.year != 1970) continue;
        icalproperty_set_dtstart(start, first);
    }
}

bool modest_zone(icaltimezone* tz) {
    constexpr int until_year = FAR_YEAR + 10;
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return false;
    int changes = 0;
    for (icalcomponent* sub = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); sub;
         sub = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT)) {
        icalproperty* start = icalcomponent_get_first_property(sub, ICAL_DTSTART_PROPERTY);
        if (!start) continue;
        icaltimetype dtstart = icalproperty_get_dtstart(start);
        for (icalproperty* r = icalcomponent_get_first_property(sub, ICAL_RRULE_PROPERTY); r;
             r = icalcomponent_get_next_property(sub, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rule = icalproperty_get_rrule(r);
            if (auto bound = changes_bound(rule, dtstart, until_year)) {
                changes += *bound;
                if (changes > MAX_ZONE_CHANGES)
                    changes -= *bound;  // counted step by step below
                else
                    continue;
            }
            std::unique_ptr<icalrecur_iterator, RecurFree> it(
                icalrecur_iterator_new(rule, dtstart));
            if (!it) continue;
            for (icaltimetype t = icalrecur_iterator_next(it.get());
                 !icaltime_is_null_time(t) && t.year <= until_year;
                 t = icalrecur_iterator_next(it.get()))
                if (++changes > MAX_ZONE_CHANGES) return false;
        }
    }
    return true;
}

std::optional<Zone> exact_database_zone(const std::string& name) {
    if (name == "UTC" || name == "GMT" || name == "Z" || name == "Etc/UTC" || name == "Etc/GMT")
        return Zone{Zone::utc, nullptr};
    if (icaltimezone* z = iana_zone(name)) return Zone{Zone::zoned, z};
    return std::nullopt;
}

// The database zone a TZID names: exactly, or as a globally unique TZID ("/Europe/Stockholm",
// "/mozilla.org/20070129_1/Europe/Berlin") by its trailing Area/City (or Area/Sub/City) part.
std::optional<Zone> database_zone(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (name.front() != '/') return exact_database_zone(name);
    std::vector<size_t> slashes;
    for (size_t i = 0; i < name.size(); ++i)
        if (name[i] == '/') slashes.push_back(i);
    // Longest tail first, of at most three parts.
    size_t from = slashes.size() > 3 ? slashes.size() - 3 : 0;
    for (size_t k = from; k < slashes.size(); ++k)
        if (auto z = exact_database_zone(name.substr(slashes[k] + 1))) return z;
    return std::nullopt;
}

// X-LIC-LOCATION of a feed's VTIMEZONE: the database name its writer meant.
std::optional<std::string> x_lic_location(icaltimezone* tz) {
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return std::nullopt;
    for (icalproperty* p = icalcomponent_get_first_property(vtz, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(vtz, ICAL_X_PROPERTY)) {
        const char* n = icalproperty_get_x_name(p);
        const char* v = icalproperty_get_x(p);
        if (n && v && upper(n) == "X-LIC-LOCATION") return std::string(trim_view(v));
    }
    return std::nullopt;
}

// Whether a VTIMEZONE has a part whose offset is more than a day from UTC.
bool has_far_offsets(icaltimezone* tz) {
    icalcomponent* vtz = icaltimezone_get_component(tz);
    if (!vtz) return false;
    for (icalcomponent* part = icalcomponent_get_first_component(vtz, ICAL_ANY_COMPONENT); part;
         part = icalcomponent_get_next_component(vtz, ICAL_ANY_COMPONENT))
        for (icalproperty* p = icalcomponent_get_first_property(part, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(part, ICAL_ANY_PROPERTY)) {
            icalproperty_kind kind = icalproperty_isa(p);
            long long offset = kind == ICAL_TZOFFSETTO_PROPERTY ? icalproperty_get_tzoffsetto(p)
                               : kind == ICAL_TZOFFSETFROM_PROPERTY
                                   ? icalproperty_get_tzoffsetfrom(p)
                                   : 0;
            if (offset > DAY || offset < -DAY) return true;
        }
    return false;
}

// libical's dates count a leap day in every fourth year up to 1752 (the Julian calendar's
// rule): times up to then are left to it.
constexpr int JULIAN_UNTIL_YEAR = 1753;
const long long GREGORIAN_SECS = days_from_civil(JULIAN_UNTIL_YEAR + 1, 1, 2) * DAY;

// Every time asked is brought before FAR_YEAR, and libical lists a few years past the year
// asked: the own rules must list changes as far.
static_assert(LAST_PLAIN_YEAR >= FAR_YEAR + 10);

// The database's zones live as long as the process, and so do their rules.
std::mutex g_plain_rules_lock;
std::map<icaltimezone*, std::shared_ptr<const ZoneRules>>& database_rules() {
    static std::map<icaltimezone*, std::shared_ptr<const ZoneRules>> rules;
    return rules;
}

const ZoneRules* database_zone_rules(icaltimezone* tz) {
    std::lock_guard<std::mutex> g(g_plain_rules_lock);
    auto [it, added] = database_rules().try_emplace(tz);
    if (added) it->second = plain_zone_rules(tz);
    return it->second.get();
}

}  // namespace

// Every read starts here, so the first one fills libical's table of zones while the others
// wait: libical fills it on first use without holding back readers on other threads, and a
// zone looked up meanwhile was added to the half-filled table at the same time (a crash).
void setup_libical() {
    std::call_once(g_ical_setup, [] {
        icalerror_set_errors_are_fatal(0);
        icaltimezone_get_builtin_timezones();
    });
}

long long wall_seconds(const icaltimetype& t) {
    return days_from_civil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               DAY +
           (t.is_date ? 0 : t.hour * 3600 + t.minute * 60 + t.second);
}

TimePoint tp(long long secs) {
    return TimePoint(duration_cast<support::Micros>(seconds(secs)));
}
long long secs_of(TimePoint t) {
    return duration_cast<seconds>(t.time_since_epoch()).count();
}

long long to_utc(icaltimetype t, const Zone& z) {
    if (t.is_date) {
        t.is_date = 0;
        t.hour = t.minute = t.second = 0;
    }
    switch (z.kind) {
        case Zone::utc:
            return wall_seconds(t);
        case Zone::zoned: {
            t.zone = nullptr;
            long long k = cycles_back(t);
            t.year -= static_cast<int>(k * CYCLE_YEARS);
            if (z.rules && t.year > JULIAN_UNTIL_YEAR) {
                long long wall = wall_seconds(t);
                return wall - own_offset_of_wall(*z.rules, wall, t.is_daylight == 1) + k * CYCLE;
            }
            return static_cast<long long>(icaltime_as_timet_with_zone(t, z.tz)) + k * CYCLE;
        }
        case Zone::local:
        default:
            return secs_of(support::from_local(
                year_month_day{year{t.year}, month{static_cast<unsigned>(t.month)},
                               day{static_cast<unsigned>(t.day)}},
                t.hour, t.minute, t.second));
    }
}

int offset_at(long long utc, const Zone& z) {
    switch (z.kind) {
        case Zone::utc:
            return 0;
        case Zone::zoned: {
            utc -= cycles_back(utc) * CYCLE;
            if (z.rules && utc >= GREGORIAN_SECS) {
                bool daylight = false;
                return own_offset_of_utc(*z.rules, utc, &daylight);
            }
            icaltimetype u = icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0,
                                                           icaltimezone_get_utc_timezone());
            int dst = 0;
            return icaltimezone_get_utc_offset_of_utc_time(z.tz, &u, &dst);
        }
        case Zone::local:
        default:
            return support::to_local(tp(utc)).offset_seconds;
    }
}

icaltimetype to_wall(long long utc, const Zone& z, bool is_date) {
    icaltimetype t;
    switch (z.kind) {
        case Zone::utc:
            t = icaltime_from_timet_with_zone(static_cast<time_t>(utc), 0,
                                              icaltimezone_get_utc_timezone());
            break;
        case Zone::zoned: {
            long long k = cycles_back(utc);
            if (z.rules && utc >= GREGORIAN_SECS) {
                bool daylight = false;
                long long u = utc - k * CYCLE;
                t = wall_time(u + own_offset_of_utc(*z.rules, u, &daylight), false);
                t.is_daylight = daylight;
            } else {
                t = icaltime_from_timet_with_zone(static_cast<time_t>(utc - k * CYCLE), 0, z.tz);
            }
            t.year += static_cast<int>(k * CYCLE_YEARS);
            break;
        }
        case Zone::local:
        default: {
            support::LocalTime l = support::to_local(tp(utc));
            t = icaltime_null_time();
            t.year = l.year;
            t.month = l.month;
            t.day = l.day;
            t.hour = l.hour;
            t.minute = l.minute;
            t.second = l.second;
        }
    }
    t.zone = nullptr;
    if (is_date) {
        t.is_date = 1;
        t.hour = t.minute = t.second = 0;
    }
    return t;
}

long long shift_wall(long long utc, long long by, const Zone& z) {
    icaltimetype w = to_wall(utc, z, false);
    return to_utc(to_wall(wall_seconds(w) + by, Zone{Zone::utc, nullptr}, false), z);
}

bool valid_time(const icaltimetype& t) {
    return !icaltime_is_null_time(t) && t.year > 0 && t.month >= 1 && t.month <= 12 && t.day >= 1 &&
           t.day <= 31;
}

Zone ZoneTable::zone_of(icalproperty* prop, const icaltimetype& value) const {
    if (icaltime_is_utc(value)) return Zone{Zone::utc, nullptr};
    icalparameter* p = icalproperty_get_first_parameter(prop, ICAL_TZID_PARAMETER);
    const char* tzid = p ? icalparameter_get_tzid(p) : nullptr;
    if (!tzid || !*tzid) return floating;
    return lookup(tzid);
}

Zone ZoneTable::lookup(const std::string& tzid) const {
    if (auto it = m_zones.find(tzid); it != m_zones.end()) return it->second;
    std::string name = tzid;
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    // A TZID may hold blanks ("TZID= 1" from Outlook and Thunderbird), and the parameter keeps
    // them where libical trims the VTIMEZONE's TZID: failing the name as written, it is looked
    // up without its outer blanks.
    const std::string trimmed(trim_view(name));
    std::optional<Zone> z = database_zone(name);
    if (!z && trimmed != name) z = database_zone(trimmed);
    icalcomponent* holder = feed_zones ? feed_zones : whole_feed;
    icaltimezone* own = z || !holder ? nullptr : icalcomponent_get_timezone(holder, tzid.c_str());
    if (!own && !z && holder && trimmed != tzid)
        own = icalcomponent_get_timezone(holder, trimmed.c_str());
    if (own) {
        if (auto location = x_lic_location(own)) z = database_zone(*location);
        if (!z && modest_zone(own)) {
            if (simple_rules_used()) start_endless_rules_in_1970(own);
            z = Zone{Zone::zoned, own};
            z->far_offsets = has_far_offsets(own);
        }
    }
    if (!z)
        if (const char* iana = iana_from_windows(trimmed)) z = database_zone(iana);
    if (z && z->kind == Zone::zoned && simple_rules_used()) {
        if (z->tz != own) {
            z->rules = database_zone_rules(z->tz);
        } else if (auto rules = plain_zone_rules(own)) {
            z->rules = rules.get();
            m_own_rules.push_back(std::move(rules));
        }
    }
    m_zones[tzid] = z.value_or(floating);
    return m_zones[tzid];
}

}  // namespace quorvel::calendar_data::ical
