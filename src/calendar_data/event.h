#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/clock.h"
#include "support/files.h"
#include "support/instant.h"

namespace quorvel::calendar_data {

using support::Instant;
using support::TimePoint;

// Where a meeting stands against the clock.
enum class EventStatus { Past, Now, Upcoming };

// "past", "now" or "upcoming": the text the events listing and its JSON show.
std::string_view status_text(EventStatus status);

// One occurrence of one meeting, as both readers make it.
struct Event {
    std::string id;                    // "{calendar id}:{start ISO}:{SUMMARY}" from a feed
    std::string calendar_id;           // the CalendarEntry's id
    std::string calendar_name;         // the entry's name; "" when it has none
    std::optional<std::string> color;  // the entry's colour; nullopt when it has none
    std::string summary;
    Instant start;
    Instant end;
    EventStatus status = EventStatus::Upcoming;
    std::optional<std::string> join_url;
    std::optional<std::string> location;  // nullopt when empty or a web address
    std::vector<std::string> attendees;   // display names, in the source's order
    bool clashes = false;                 // set by mark_clashes
    // The source's own name for the meeting (UID, iCalUID), the same in every calendar that
    // holds it and in every occurrence; "" when it gives none. Not among the listing's fields.
    std::string uid;

    friend bool operator==(const Event&, const Event&) = default;
};

// The status rule: past when end <= now, now when start <= now, else upcoming.
EventStatus status_at(const Instant& start, const Instant& end, TimePoint now);

// Every field but uid as JSON, in the struct's order; start and end in ISO 8601 with the offset the
// instant carries (support::format_iso), missing texts as null.
support::ordered_json event_json(const Event& e);

// The two-day window of both readers: today's local date at 00:00:00 with the local UTC
// offset in force at `now`, and exactly 48 hours later.
struct Window {
    TimePoint start;
    TimePoint end;
};
Window window_for(TimePoint now);

}  // namespace quorvel::calendar_data
