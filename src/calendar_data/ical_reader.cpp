#include "calendar_data/ical_reader.h"

namespace quorvel::calendar_data {

// Being written (issue 3); fails its calendar honestly until then.
std::vector<Event> fetch_one(const calendars::CalendarEntry&) { throw FeedError("iCal reader not built yet"); }

}  // namespace quorvel::calendar_data
