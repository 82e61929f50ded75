// Calendars of kind "ics": an iCal feed read over HTTP.
#include "calendar_data/ical_reader.h"
#include "calendar_data/source.h"
#include "support/anchor.h"
#include "support/url.h"

QUORVEL_ANCHOR(source_ical)

namespace quorvel::calendar_data {

namespace {
const SourceRegistration ical({
    .kind = std::string(calendars::ICS_KIND),
    .fetch = fetch_one,
    .readable = holds_url_or_calendar_id,
    .address = [](const calendars::CalendarEntry& e) { return support::hide_passwords(e.url()); },
    .needs_account = false,
    .offered = [] { return true; },
    .watch = nullptr,
    .status = nullptr,
});
}  // namespace

}  // namespace quorvel::calendar_data
