// The parsed feed's own state, shared by its read (ical_parsed_feed.cpp) and its expansion
// (ical_expand.cpp).
#pragma once
#include <libical/ical.h>

#include <vector>

#include "calendar_data/ical_reader.h"
#include "calendar_data/ical_rules.h"
#include "calendar_data/ical_vevent.h"
#include "calendar_data/ical_zones.h"

namespace quorvel::calendar_data {

struct ParsedFeed::Impl {
    // libical's parse of the VEVENTs the reader's own parser left to it, after the zones; null
    // when it left none.
    ical::ComponentPtr root;
    ical::ComponentPtr zone_root;  // the feed's VTIMEZONEs alone, read before the events
    Window window;
    size_t parsed = 0;
    size_t left_to_libical = 0;  // of the parsed ones
    ical::ZoneTable zones;
    RuleTexts rule_texts;              // owns the rules of the events read here
    std::vector<ical::VEvent> events;  // the kept VEVENTs, in feed order
};

}  // namespace quorvel::calendar_data
