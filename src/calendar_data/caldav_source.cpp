// Calendars of kind "caldav": one calendar of a CalDAV account, its password in the keyring.
#include "calendar_data/caldav.h"
#include "calendar_data/source.h"
#include "calendars/entry_kinds.h"
#include "support/anchor.h"
#include "support/url.h"

// Makes the kind "caldav" known to the program through two static objects built at start-up: one
// says how such an entry is read and shown, the other which key holds its address and what its
// default texts are.
QUORVEL_ANCHOR(source_caldav)

namespace quorvel::calendar_data {

namespace {
const SourceRegistration caldav_source({
    .kind = std::string(caldav::CALDAV_KIND),
    .fetch = caldav::fetch_caldav,
    .readable = [](const calendars::CalendarEntry& e) { return !e.text("href").empty(); },
    .address =
        [](const calendars::CalendarEntry& e) {
            // Both the server and the href are addresses that could carry a password, so the
            // joined text is masked as a whole.
            return support::hide_passwords(caldav::account_name(e.text("server"), e.text("user")) +
                                           " " + e.text("href"));
        },
    .needs_account = false,
    .offered = [] { return true; },
    .watch = nullptr,
    .status = nullptr,
});

const calendars::EntryKindRegistration caldav_rules({
    .kind = std::string(caldav::CALDAV_KIND),
    .address_key = "href",
    .default_name = [](const calendars::CalendarEntry& e) { return e.text("user"); },
    .default_source =
        [](const calendars::CalendarEntry& e) {
            auto parts = support::parse_url(e.text("server"));
            return "CalDAV \u00b7 " + e.text("user") + "@" +
                   (parts ? parts->host : e.text("server"));
        },
});
}  // namespace

}  // namespace quorvel::calendar_data
