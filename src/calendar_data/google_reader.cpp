#include "calendar_data/google_reader.h"

#include "support/error.h"

namespace quorvel::calendar_data {

// The seam Part 2.2 fills: until then a Google calendar fails on its own, with this text.
std::vector<Event> fetch_google(const calendars::CalendarEntry&) {
    throw support::Error("Google calendars are not supported yet");
}

}  // namespace quorvel::calendar_data
