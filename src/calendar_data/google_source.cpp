// Calendars of kind "google": a calendar of a signed-in account, through the Calendar API.
#include "calendar_data/google_reader.h"
#include "calendar_data/source.h"
#include "google_auth/oauth.h"
#include "support/anchor.h"

QUORVEL_ANCHOR(source_google)

namespace quorvel::calendar_data {

namespace {
const SourceRegistration google({
    .kind = std::string(calendars::GOOGLE_KIND),
    .fetch = fetch_google,
    .readable = holds_url_or_calendar_id,
    .address =
        [](const calendars::CalendarEntry& e) { return e.account() + " " + e.calendar_id(); },
    .needs_account = true,
    .offered = google_auth::is_configured,
    .watch = nullptr,
    .status = nullptr,
});
}  // namespace

}  // namespace quorvel::calendar_data
