// Time zones as the reader reads them: UTC, a zone of libical's (the system's database, or
// a feed's own VTIMEZONE) or the local zone, and the conversions between wall clocks and UTC.
#pragma once
#include <libical/ical.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "calendar_data/event.h"

namespace quorvel::calendar_data::ical {

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

struct RecurFree {
    void operator()(icalrecur_iterator* r) const { icalrecur_iterator_free(r); }
};

// Every read starts here (libical's table of zones is filled once, see the definition).
void setup_libical();

// A zone's changes of offset worked out from its own rules (ical_zone_rules.h).
struct ZoneRules;

// How a time value is to be read.
struct Zone {
    enum Kind { utc, zoned, local } kind = local;
    icaltimezone* tz = nullptr;
    // The offsets of `tz` without libical's expansion; null where libical works them out.
    const ZoneRules* rules = nullptr;
    // A feed's zone with an offset of more than a day from UTC, which no real zone has: its
    // wall clocks can be far from their instants, and the shortcuts that bound a search by wall
    // clock with a day or two of margin do not hold for it.
    bool far_offsets = false;
};

// Seconds of a time's wall clock read as UTC (a date at its midnight).
long long wall_seconds(const icaltimetype& t);
TimePoint tp(long long secs);
long long secs_of(TimePoint t);

// The UTC second at which a wall-clock time in the zone happens.
long long to_utc(icaltimetype t, const Zone& z);
// The UTC offset (seconds east) in force in the zone at a UTC second.
int offset_at(long long utc, const Zone& z);
// The wall-clock time in the zone of a UTC second.
icaltimetype to_wall(long long utc, const Zone& z, bool is_date);
// The UTC second of the wall-clock time `by` seconds after that of `utc`, in the zone.
long long shift_wall(long long utc, long long by, const Zone& z);

// A date (and time) libical read as one: not null, with a month and day in range.
bool valid_time(const icaltimetype& t);

// The zones a feed's TZIDs name, looked up once each.
class ZoneTable {
  public:
    // The feed's VTIMEZONEs: in a calendar of their own, or else in the whole parsed feed.
    icalcomponent* feed_zones = nullptr;
    icalcomponent* whole_feed = nullptr;
    // How floating times are read: X-WR-TIMEZONE's zone when known, else local.
    Zone floating;

    // The zone of a property's TZID (feed VTIMEZONE, IANA, Windows name); floating when
    // unknown or absent; UTC for a value written with "Z".
    Zone zone_of(icalproperty* prop, const icaltimetype& value) const;

    // A name the system's zone database knows uses the database, whose rules are complete
    // and current (a feed's VTIMEZONE often starts years after some of its meetings); the
    // feed's own VTIMEZONE serves the names the database does not know.
    Zone lookup(const std::string& tzid) const;

    // Lookups made before `floating` was known must not linger.
    void forget() { m_zones.clear(); }

  private:
    mutable std::map<std::string, Zone> m_zones;
    // The rules of the feed's own zones, which live as long as the feed.
    mutable std::vector<std::shared_ptr<const ZoneRules>> m_own_rules;
};

}  // namespace quorvel::calendar_data::ical
