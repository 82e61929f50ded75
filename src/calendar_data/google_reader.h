#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendar_entry.h"
#include "support/error.h"
#include "support/files.h"

namespace quorvel::calendar_data {

// The Calendar API's answer is not the events list it documents (not JSON, not an object,
// `items` not a list of objects, a `dateTime` that is no date and time).
using support::Error;
QUORVEL_DEFINE_ERROR(ApiAnswerError, Error);

// Largest events answer read. One page holds at most 250 items, a few hundred kilobytes
// even with long descriptions; anything far larger is not an events page.
inline constexpr size_t MAX_API_BYTES = 16u * 1024 * 1024;

// Reads one calendar of kind "google" (its `account` and `calendar_id`) through the Calendar
// API v3 for the two-day window of support::now(): the first page of at most 250 items,
// without cancelled, all-day and owner-declined ones, in the API's order. Raises on any
// failure (the token's SignInError, network, an error status, a malformed answer, a missing
// `account` or `calendar_id`).
std::vector<Event> fetch_google(const calendars::CalendarEntry& calendar);

// An API start or end object as a local instant; nullopt for an all-day entry (no
// `dateTime`). A `dateTime` without an offset is local time. Raises ApiAnswerError when the
// `dateTime` cannot be read.
std::optional<support::Instant> parse_api_time(const support::ordered_json& node);

// An API event item's video link: hangoutLink, else the first video entry point of its
// conferenceData, else the meeting-link pattern over its description, then its location.
std::optional<std::string> api_conference_url(const support::ordered_json& item);

}  // namespace quorvel::calendar_data
