// The parsed feed's own state, shared by its read (ical_parsed_feed.cpp) and its expansion
// (ical_expand.cpp).
#pragma once
#include <libical/ical.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "calendar_data/ical_reader.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_zones.h"

namespace quorvel::calendar_data {

struct ParsedFeed::Impl {
    ical::ComponentPtr root;
    ical::ComponentPtr zone_root;  // the feed's VTIMEZONEs alone, read before the events
    Window window;
    size_t parsed = 0;
    ical::ZoneTable zones;
    std::unordered_map<const icalcomponent*, std::string> summaries;
    // RRULEs the reader read itself, left out of libical's parse, and their parsed texts.
    std::unordered_map<const icalcomponent*, std::vector<std::string>> own_rules;
    RuleTexts rule_texts;
    // A DATE-TIME as written: its wall clock (seconds read as UTC), and "Z" or its TZID.
    struct OwnTime {
        long long wall = 0;
        bool utc = false;
        std::string tzid;
    };
    // The first STATUS, UID, LOCATION, DTSTART and DTEND of a component when the reader read them
    // itself (their plain forms), left out of libical's parse like every later line of the same
    // name; the values of the plain EXDATE lines, left out alone.
    struct OwnTexts {
        std::optional<std::string> status, uid, location;
        std::optional<OwnTime> dtstart, dtend;
        std::vector<OwnTime> exdates;
    };
    std::unordered_map<const icalcomponent*, OwnTexts> own_texts;
};

}  // namespace quorvel::calendar_data
