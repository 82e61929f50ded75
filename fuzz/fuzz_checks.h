#pragma once
// Checks and set-up the calendar fuzz programs share (header-only: only the programs that
// link calendar_data and google_auth include it).
#include <string>

#include "calendar_data/event.h"
#include "calendars/calendar_entry.h"
#include "fuzz_env.h"
#include "google_auth/google_auth.h"
#include "support/files.h"
#include "support/settings.h"
#include "support/text.h"

namespace quorvel::fuzz {

inline calendars::CalendarEntry entry_of(support::ordered_json extra) {
    support::ordered_json j = {
        {"id", "fz"}, {"name", "Fuzz"}, {"color", "#8FB4FF"}, {"enabled", true}};
    for (auto& [k, v] : extra.items()) j[k] = v;
    return calendars::CalendarEntry(j);
}

// Every text of a read event is valid UTF-8 and its status one of the three.
inline void check_event(const calendar_data::Event& e) {
    auto text = [](const char* what, const std::string& t) {
        if (!support::is_valid_utf8(t)) finding(std::string(what) + " is not valid UTF-8");
    };
    text("summary", e.summary);
    text("id", e.id);
    if (e.location) text("location", *e.location);
    if (e.join_url) text("join_url", *e.join_url);
    for (const auto& a : e.attendees) text("attendee", a);
    if (e.status != calendar_data::EventStatus::Past &&
        e.status != calendar_data::EventStatus::Now &&
        e.status != calendar_data::EventStatus::Upcoming)
        finding("status " + std::to_string(static_cast<int>(e.status)));
}

// The Calendar API at the loopback server, and an account whose token is valid for the whole
// run: readers ask the token store, never the network, for it.
inline void use_fuzz_account(BodyServer& server) {
    support::mutable_settings().calendar_api_base = server.base() + "/calendar/v3";
    google_auth::store_account("jane.doe@example.com",
                               google_auth::TokenEntry::make("fuzz-token", "", 4102444800.0));
}

}  // namespace quorvel::fuzz
