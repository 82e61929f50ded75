// A Calendar API events answer, served on loopback, through the Google reader: texts come
// out as valid UTF-8, every event is complete, and failures are the reader's known kinds.
#include <cstdint>
#include <string>

#include "calendar_data/google_reader.h"
#include "fuzz_env.h"
#include "google_auth/google_auth.h"
#include "support/settings.h"
#include "support/text.h"

using namespace quorvel;

namespace {
calendars::CalendarEntry google_entry() {
    support::ordered_json j = support::ordered_json::object();
    j["id"] = "gz";
    j["kind"] = "google";
    j["name"] = "Fuzz";
    j["source"] = "Google Calendar \u00b7 jane.doe@example.com";
    j["color"] = "#8FE0C0";
    j["enabled"] = true;
    j["account"] = "jane.doe@example.com";
    j["calendar_id"] = "jane.doe@example.com";
    return calendars::CalendarEntry(j);
}

void check_text(const std::string& what, const std::string& text) {
    if (!support::is_valid_utf8(text)) fuzz::finding(what + " is not valid UTF-8");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::setup_process();
    auto& server = fuzz::BodyServer::instance();
    static const calendars::CalendarEntry entry = google_entry();
    static bool configured = [&] {
        support::mutable_settings().calendar_api_base = server.base() + "/calendar/v3";
        // A token valid for the whole run: the reader asks the store, never the network.
        google_auth::_store_account("jane.doe@example.com",
                                    google_auth::TokenEntry::make("fuzz-token", "", 4102444800.0));
        return true;
    }();
    (void)configured;

    server.answer(200, std::string(reinterpret_cast<const char*>(data), size));
    try {
        for (const auto& e : calendar_data::fetch_google(entry)) {
            check_text("summary", e.summary);
            check_text("id", e.id);
            if (e.location) check_text("location", *e.location);
            if (e.join_url) check_text("join_url", *e.join_url);
            for (const auto& a : e.attendees) check_text("attendee", a);
            if (e.status != "past" && e.status != "now" && e.status != "upcoming")
                fuzz::finding("status " + e.status);
        }
    } catch (const support::Error&) {
        // Not JSON, not an events list, a time that cannot be read: expected.
    }
    return 0;
}
