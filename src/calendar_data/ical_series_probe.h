// Which VEVENTs can reach the window, told from the pre-scan's notes before libical parses
// any of them: most VEVENTs of an export are single meetings long past or series long ended,
// and most of the rest recur on other days than the window's.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "calendar_data/ical_prescan.h"
#include "calendar_data/ical_zones.h"
#include "calendar_data/recurrence.h"

namespace quorvel::calendar_data::ical {

// Could this VEVENT yield or suppress an occurrence in [ws, we)? Never wrong the other way.
// `series_length` is the longest occurrence of the series of its UID, when it has one.
bool may_reach(const RawEvent& ev, long long ws, long long we,
               std::optional<long long> series_length);

// Whether a series of one common rule has an occurrence that can overlap [ws, we), worked out
// from its rule and its zone's offsets; nullopt where only the full expansion can tell.
struct SeriesProbe {
    const ZoneTable& zones;
    bool x_wr_timezone;
    // The zone a TZID names and its offsets near the window, by TZID as written and "Z"
    // (views into the scanned body, which outlives the probe).
    struct ZoneNear {
        Zone zone;
        std::pair<long long, long long> offsets;
    };
    std::map<std::pair<std::string_view, bool>, ZoneNear> zones_near;
    // An export's thousands of series share a few hundred rules ("FREQ=WEEKLY;BYDAY=TH"):
    // each text is read once.
    std::unordered_map<std::string_view, std::optional<SimpleRule>> rules;
    // Most of those differ in their UNTIL alone: the rest of a rule is read once, by its text
    // less the UNTIL part.
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, std::optional<SimpleRule>, TextHash, std::equal_to<>>
        rules_less_until;
    std::string key;  // the text being looked up there
    SimpleRule with_until;
};

std::optional<bool> series_reaches(const RawEvent& ev, SeriesProbe& probe, long long ws,
                                   long long we);

}  // namespace quorvel::calendar_data::ical
