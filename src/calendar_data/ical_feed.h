// The parsed feed's own state, shared by its read (ical_parsed_feed.cpp) and its expansion
// (ical_expand.cpp).
#pragma once
#include <libical/ical.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "calendar_data/ical_reader.h"
#include "calendar_data/ical_zones.h"

namespace quorvel::calendar_data {

struct ParsedFeed::Impl {
    ical::ComponentPtr root;
    ical::ComponentPtr zone_root;  // the feed's VTIMEZONEs alone, read before the events
    Window window;
    size_t parsed = 0;
    ical::ZoneTable zones;
    std::unordered_map<const icalcomponent*, std::string> summaries;
    // RRULEs the reader read itself, left out of libical's parse.
    std::unordered_map<const icalcomponent*, std::vector<std::string>> own_rules;
};

}  // namespace quorvel::calendar_data
