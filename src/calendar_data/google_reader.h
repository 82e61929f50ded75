#pragma once
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendar_entry.h"

namespace quorvel::calendar_data {

// Part 2.2's reader of calendars of kind "google". Until that issue lands it raises
// "Google calendars are not supported yet", which fails just that calendar in fetch_all.
std::vector<Event> fetch_google(const calendars::CalendarEntry& calendar);

}  // namespace quorvel::calendar_data
