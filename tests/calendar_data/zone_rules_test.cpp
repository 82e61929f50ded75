// The reader's own offsets of zones written in the plain yearly form, against libical's
// expansion of the same VTIMEZONE: the offset at UTC instants, the wall clock of an instant
// (its daylight flag too) and the UTC instant of a wall clock, around every change (the
// skipped and the repeated hour) and through the years.
#include <libical/ical.h>

#include <memory>
#include <set>
#include <string>

#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_zone_rules.h"
#include "calendar_data/ical_zones.h"
#include "calendar_data/recurrence.h"
#include "helpers.h"

namespace quorvel::calendar_data::test {
namespace {

using ical::Zone;
using ical::ZoneRules;

struct ZoneFree {
    void operator()(icaltimezone* z) const { icaltimezone_free(z, 1); }
};
using ZonePtr = std::unique_ptr<icaltimezone, ZoneFree>;

ZonePtr zone_from(const std::string& vtimezone) {
    std::string text;
    for (size_t at = 0, nl; at < vtimezone.size(); at = nl + 1) {
        nl = vtimezone.find('\n', at);
        if (nl == std::string::npos) nl = vtimezone.size();
        text += vtimezone.substr(at, nl - at) + "\r\n";
    }
    icalcomponent* comp = icalparser_parse_string(text.c_str());
    if (!comp) return nullptr;
    ZonePtr z(icaltimezone_new());
    if (!icaltimezone_set_component(z.get(), comp)) return nullptr;
    return z;
}

std::string wall_text(const icaltimetype& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d dst=%d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.is_daylight);
    return buf;
}

constexpr long long YEAR_SECS = 31556952;  // a mean Gregorian year

// Every answer of the own rules at and around `utc` (as an instant and as a wall clock read
// both ways in a repeated hour) is libical's.
void expect_same_near(icaltimezone* tz, const ZoneRules& rules, long long utc,
                      const std::string& name, int& checked) {
    const Zone theirs{Zone::zoned, tz, nullptr};
    const Zone ours{Zone::zoned, tz, &rules};
    for (long long d : {-7200LL, -3600LL, -1LL, 0LL, 1LL, 1800LL, 3600LL}) {
        long long u = utc + d;
        ASSERT_EQ(ical::offset_at(u, ours), ical::offset_at(u, theirs)) << name << " at " << u;
        ASSERT_EQ(wall_text(ical::to_wall(u, ours, false)),
                  wall_text(ical::to_wall(u, theirs, false)))
            << name << " at " << u;
        // The wall clocks of the hour around: skipped, repeated and plain, as standard and
        // as daylight time.
        for (int daylight : {0, 1}) {
            icaltimetype w = wall_time(u, false);
            w.is_daylight = daylight;
            ASSERT_EQ(ical::to_utc(w, ours), ical::to_utc(w, theirs))
                << name << " wall " << wall_text(w);
        }
        checked += 4;
    }
}

// Around each change the own rules list up to `last_year`, and at two instants of every year
// from 1590 (before any zone's first change) to 2450 (past the 400-year fold).
int expect_same_offsets(icaltimezone* tz, const ZoneRules& rules, const std::string& name,
                        int last_year = 2450) {
    int checked = 0;
    const long long last = days_from_civil(last_year, 12, 31) * 86400;
    for (const auto& c : rules.changes) {
        if (c.utc > last) break;
        // At the change, and at its wall readings before and after (read as UTC by to_utc).
        for (long long at : {c.utc, c.utc + c.prev_offset, c.utc + c.offset}) {
            expect_same_near(tz, rules, at, name, checked);
            if (::testing::Test::HasFatalFailure()) return checked;
        }
    }
    for (long long u = days_from_civil(1590, 1, 15) * 86400; u < last; u += YEAR_SECS / 2 + 3607) {
        expect_same_near(tz, rules, u, name, checked);
        if (::testing::Test::HasFatalFailure()) return checked;
    }
    return checked;
}

struct ZoneCase {
    const char* name;
    const char* vtimezone;
    bool plain;  // whether the own rules read it (else libical does)
};

const ZoneCase TABLE_ZONES[] = {
    {"Outlook Eastern, rules from 1601", R"(BEGIN:VTIMEZONE
TZID:Eastern Standard Time
BEGIN:STANDARD
DTSTART:16011104T020000
RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010311T020000
RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
END:VTIMEZONE)",
     true},
    {"Outlook, DTSTART on no onset", R"(BEGIN:VTIMEZONE
TZID:W. Europe Standard Time
BEGIN:STANDARD
DTSTART:16010101T030000
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=10
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010101T020000
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=-1SU;BYMONTH=3
END:DAYLIGHT
END:VTIMEZONE)",
     true},
    {"Google Berlin, from 1970", R"(BEGIN:VTIMEZONE
TZID:Europe/Berlin
X-LIC-LOCATION:Europe/Berlin
BEGIN:DAYLIGHT
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
TZNAME:CEST
DTSTART:19700329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
TZNAME:CET
DTSTART:19701025T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
END:STANDARD
END:VTIMEZONE)",
     true},
    {"iCloud Los Angeles, with UNTIL and the 2007 change", R"(BEGIN:VTIMEZONE
TZID:America/Los_Angeles
BEGIN:DAYLIGHT
TZOFFSETFROM:-0800
RRULE:FREQ=YEARLY;UNTIL=20060402T100000Z;BYMONTH=4;BYDAY=1SU
DTSTART:19870405T020000
TZNAME:PDT
TZOFFSETTO:-0700
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0700
RRULE:FREQ=YEARLY;UNTIL=20061029T090000Z;BYMONTH=10;BYDAY=-1SU
DTSTART:19671029T020000
TZNAME:PST
TZOFFSETTO:-0800
END:STANDARD
BEGIN:DAYLIGHT
TZOFFSETFROM:-0800
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=2SU
DTSTART:20070311T020000
TZNAME:PDT
TZOFFSETTO:-0700
END:DAYLIGHT
BEGIN:STANDARD
TZOFFSETFROM:-0700
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=1SU
DTSTART:20071104T020000
TZNAME:PST
TZOFFSETTO:-0800
END:STANDARD
END:VTIMEZONE)",
     true},
    {"a zone whose rules changed, floating UNTIL and RDATEs", R"(BEGIN:VTIMEZONE
TZID:Changing
BEGIN:STANDARD
DTSTART:19160101T000000
TZOFFSETFROM:+0053
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19400401T020000
RDATE:19430329T020000
RDATE:19440403T020000
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:19421102T030000
RDATE:19431004T030000
RDATE:19441002T010000Z
RDATE:19451118
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19800406T020000
RRULE:FREQ=YEARLY;UNTIL=19950326T020000;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:19800928T030000
RRULE:FREQ=YEARLY;UNTIL=19950924T010000Z;BYMONTH=9;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:19960331T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:19961027T030000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
END:VTIMEZONE)",
     true},
    {"southern hemisphere (Sydney)", R"(BEGIN:VTIMEZONE
TZID:AUS Eastern Standard Time
BEGIN:STANDARD
DTSTART:20080406T030000
RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=1SU
TZOFFSETFROM:+1100
TZOFFSETTO:+1000
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:20081005T020000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=1SU
TZOFFSETFROM:+1000
TZOFFSETTO:+1100
END:DAYLIGHT
END:VTIMEZONE)",
     true},
    {"a fixed offset, without TZOFFSETFROM", R"(BEGIN:VTIMEZONE
TZID:India Standard Time
BEGIN:STANDARD
DTSTART:16010101T000000
TZOFFSETTO:+0530
END:STANDARD
END:VTIMEZONE)",
     true},
    {"second and fourth weekdays, a late clock", R"(BEGIN:VTIMEZONE
TZID:Odd
BEGIN:DAYLIGHT
DTSTART:19900408T233000
RRULE:FREQ=YEARLY;BYMONTH=4;BYDAY=2SA
TZOFFSETFROM:-0330
TZOFFSETTO:-0230
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:19901028T003000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-4SU
TZOFFSETFROM:-0230
TZOFFSETTO:-0330
END:STANDARD
END:VTIMEZONE)",
     true},
    {"a damaged offset of days", R"(BEGIN:VTIMEZONE
TZID:Damaged
BEGIN:STANDARD
DTSTART:16010101T030000
TZOFFSETFROM:+0200
TZOFFSETTO:+0110000000F00DBA01T020000
TZOFFSETFROM:-0800
RRULE:FREQ=YEARLY;INTERVAL=1;BYDAY=2SU;BYMONTH=3
END:STANDARD
END:VTIMEZONE)",
     true},
    {"a month-day rule stays with libical", R"(BEGIN:VTIMEZONE
TZID:Israel-like
BEGIN:DAYLIGHT
DTSTART:20130329T020000
RRULE:FREQ=YEARLY;BYMONTH=3;BYMONTHDAY=23,24,25,26,27,28,29;BYDAY=FR
TZOFFSETFROM:+0200
TZOFFSETTO:+0300
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:20131027T020000
RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU
TZOFFSETFROM:+0300
TZOFFSETTO:+0200
END:STANDARD
END:VTIMEZONE)",
     false},
    {"a COUNT stays with libical", R"(BEGIN:VTIMEZONE
TZID:Counted
BEGIN:DAYLIGHT
DTSTART:20000326T020000
RRULE:FREQ=YEARLY;COUNT=5;BYMONTH=3;BYDAY=-1SU
TZOFFSETFROM:+0100
TZOFFSETTO:+0200
END:DAYLIGHT
BEGIN:STANDARD
DTSTART:20001029T030000
TZOFFSETFROM:+0200
TZOFFSETTO:+0100
END:STANDARD
END:VTIMEZONE)",
     false},
};

TEST(ZoneRules, OwnOffsetsAreLibicalsOnATableOfZones) {
    ical::setup_libical();
    for (const auto& c : TABLE_ZONES) {
        ZonePtr tz = zone_from(c.vtimezone);
        ASSERT_TRUE(tz) << c.name;
        auto rules = ical::plain_zone_rules(tz.get());
        ASSERT_EQ(rules != nullptr, c.plain) << c.name;
        if (!rules) continue;
        EXPECT_GT(expect_same_offsets(tz.get(), *rules, c.name), 1000) << c.name;
    }
}

// The zone database's zones as libical builds them (historic changes as single parts and
// RDATEs, then the rules in force): each one in the plain form reads the same both ways.
TEST(ZoneRules, OwnOffsetsAreLibicalsForTheDatabaseZones) {
    ical::setup_libical();
    icalarray* zones = icaltimezone_get_builtin_timezones();
    std::set<std::string> plain;
    for (size_t i = 0; i < zones->num_elements; ++i) {
        auto* tz = static_cast<icaltimezone*>(icalarray_element_at(zones, i));
        auto rules = ical::plain_zone_rules(tz);  // loads the zone, which sets its location
        if (!rules) continue;
        const char* location = icaltimezone_get_location(tz);
        plain.insert(location ? location : "?");
        expect_same_offsets(tz, *rules, location ? location : "?", 2060);
        if (HasFatalFailure()) return;
    }
    // The zones most meetings are written in are among those compared.
    for (const char* name :
         {"Europe/Berlin", "America/New_York", "America/Los_Angeles", "Asia/Tokyo", "Asia/Kolkata"})
        EXPECT_TRUE(plain.count(name)) << name;
}

// Through a feed's zone table: Outlook's rules from 1601 are started in 1970 by the reader,
// and the offsets from then on are those libical gives the zone as written.
TEST(ZoneRules, AFeedsOutlookZoneReadsAsWritten) {
    ical::setup_libical();
    const std::string vtz = TABLE_ZONES[0].vtimezone;
    ZonePtr as_written = zone_from(vtz);
    ASSERT_TRUE(as_written);
    std::string text = "BEGIN:VCALENDAR\n" + vtz + "\nEND:VCALENDAR";
    for (size_t at; (at = text.find("\n")) != std::string::npos && text[at - 1] != '\r';)
        text.replace(at, 1, "\r\n");
    std::unique_ptr<icalcomponent, ical::ComponentFree> cal(icalparser_parse_string(text.c_str()));
    ASSERT_TRUE(cal);
    ical::ZoneTable table;
    table.feed_zones = cal.get();
    table.floating = Zone{Zone::utc, nullptr};
    Zone read = table.lookup("Eastern Standard Time");
    ASSERT_EQ(read.kind, Zone::zoned);
    ASSERT_NE(read.rules, nullptr);
    ASSERT_FALSE(read.rules->changes.empty());
    EXPECT_EQ(civil_from_days(read.rules->changes.front().utc / 86400).year, 1970);
    const Zone theirs{Zone::zoned, as_written.get(), nullptr};
    // The onsets the reader put in place of 1601's are those of the rules as written.
    for (size_t i = 0; i < 4 && i < read.rules->changes.size(); ++i)
        for (long long d : {-1LL, 0LL, 1LL}) {
            long long u = read.rules->changes[i].utc + d;
            ASSERT_EQ(ical::offset_at(u, read), ical::offset_at(u, theirs)) << u;
        }
    for (long long u = days_from_civil(1970, 3, 1) * 86400; u < days_from_civil(2100, 1, 1) * 86400;
         u += 86400 * 7 + 1800) {
        ASSERT_EQ(ical::offset_at(u, read), ical::offset_at(u, theirs)) << u;
        icaltimetype w = wall_time(u, false);
        ASSERT_EQ(ical::to_utc(w, read), ical::to_utc(w, theirs)) << wall_text(w);
    }
}

}  // namespace
}  // namespace quorvel::calendar_data::test
