#pragma once
#include <string>
#include <vector>

#include "calendars/calendars.h"

namespace quorvel::cli {

// The calendars of --feed addresses, in order, named "Feed 1", "Feed 2" …
calendars::CalendarList calendars_from_feeds(const std::vector<std::string>& urls);

}  // namespace quorvel::cli
