#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendars.h"

namespace quorvel::calendar_data {

// Reads every enabled calendar of the list (kind "google" through fetch_google, any other
// through fetch_one), merges, sorts by start, drops duplicates (same summary and start) and
// marks clashes. Returns the events and, only when no event was collected but a calendar
// failed, the first error text "{name}: {first 60 characters of the message}".
std::pair<std::vector<Event>, std::optional<std::string>> fetch_all(const calendars::CalendarList& calendars);

// Sets `status` on every event from one read of the clock; returns the same list.
std::vector<Event>& restamp(std::vector<Event>& events);
// Sets `clashes` on every event of a list sorted by start; returns the same list.
std::vector<Event>& mark_clashes(std::vector<Event>& events);

}  // namespace quorvel::calendar_data
