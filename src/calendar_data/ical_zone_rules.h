// A zone's offsets worked out by date arithmetic where its rules are of the plain yearly
// form feeds and the zone database write, with the answers of libical's expansion.
#pragma once
#include <libical/ical.h>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel::calendar_data::ical {

// A zone's changes of offset as libical lists them: each at its UTC second, with the offsets
// before (TZOFFSETFROM) and after (TZOFFSETTO), sorted by instant.
struct ZoneRules {
    struct Change {
        long long utc;
        int offset;
        int prev_offset;
        bool daylight;
    };
    std::vector<Change> changes;
};

// Changes are listed up to this year (ical_zones.h asks later times as their twin 400 years
// earlier).
constexpr int LAST_PLAIN_YEAR = 2410;

// The offsets of a zone whose every STANDARD and DAYLIGHT part is of the plain yearly form
// feeds and the zone database write (FREQ=YEARLY;BYMONTH=m;BYDAY=nDD, with or without UNTIL),
// RDATEs, or a DTSTART alone, worked out by date arithmetic; null for any other form, which
// libical expands. The answers are those of libical's expansion, whose recurrence iterator sets
// up ICU's calendar at its first step in a process and costs microseconds a step.
std::shared_ptr<const ZoneRules> plain_zone_rules(icaltimezone* tz);

// The first onset in 1970 of a rule of the plain yearly form; nullopt for other forms.
std::optional<icaltimetype> plain_onset_in_1970(const icalrecurrencetype& rule,
                                                const icaltimetype& dtstart);

// The offset in force at a UTC second, as libical gives it: that of the last change at or
// before it; before the first, the offset the first changes from (and the other daylight flag).
int own_offset_of_utc(const ZoneRules& r, long long utc, bool* daylight);

// The offset of a wall-clock time (seconds of its clock read as UTC), chosen as libical
// chooses it; in the hour a change back repeats, the change before wins when its daylight flag
// is `want_daylight` and the change's is not.
int own_offset_of_wall(const ZoneRules& r, long long wall, bool want_daylight);

}  // namespace quorvel::calendar_data::ical
