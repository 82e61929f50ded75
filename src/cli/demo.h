#pragma once
#include <utility>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendars.h"

namespace quorvel::cli {

// A sample day placed around `now`, with no network: three calendars, two past meetings, one
// in progress with a link, the next one, a clash, a later one, and tomorrow's first.
calendars::CalendarList demo_calendars();
std::vector<calendar_data::Event> demo_events(support::TimePoint now);

}  // namespace quorvel::cli
