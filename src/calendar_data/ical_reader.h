#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendar_entry.h"
#include "support/error.h"

namespace quorvel::calendar_data {

namespace ical {
struct VEvent;  // ical_vevent.h
}

// The body is not an iCalendar document, or too damaged to read.
using support::Error;
QUORVEL_DEFINE_ERROR(FeedError, Error);

// Largest feed body read; a larger one fails its calendar.
inline constexpr size_t MAX_FEED_BYTES = 64u * 1024 * 1024;
// Most occurrences one series may yield inside a window, and most recurrence steps spent
// on one series; past either, the series is cut short.
inline constexpr int MAX_OCCURRENCES_PER_SERIES = 2000;

// Reads one iCal entry (kind "ics"): GET its url (30 s time-out), parse, expand over the
// window of support::now(), and make the events. Raises on any failure.
std::vector<Event> fetch_one(const calendars::CalendarEntry& calendar);

// The part of fetch_one after the download: the events of a feed body for `calendar`, with
// `owner` as the declined test's address, for the window of `now`.
std::vector<Event> events_from_ics(std::string_view body, const calendars::CalendarEntry& calendar,
                                   const std::string& owner, TimePoint now);
// The same, letting go of the body as soon as the reader has copied what it keeps.
std::vector<Event> events_from_ics(std::string&& body, const calendars::CalendarEntry& calendar,
                                   const std::string& owner, TimePoint now);
// The same for a calendar with several addresses of the user's: a meeting any of them
// declined is left out.
std::vector<Event> events_from_ics(std::string&& body, const calendars::CalendarEntry& calendar,
                                   const std::vector<std::string>& owners, TimePoint now);

// One occurrence as the expansion facility yields it (the contract the reader relies on): the
// VEVENT it came from (the series master or the override) and its own start and end.
struct Occurrence {
    const ical::VEvent* event = nullptr;  // owned by the ParsedFeed
    bool all_day = false;                 // date-only DTSTART
    bool floating = false;                // DTSTART without zone, taken as local
    TimePoint start{};
    int start_offset = 0;  // UTC offset the start is written in (seconds east)
    bool has_end = false;  // the occurrence had DTEND (or DURATION)
    TimePoint end{};
    int end_offset = 0;
};

// A parsed feed: owns its VEVENTs and yields the occurrences in a window.
class ParsedFeed {
  public:
    // Reads the body for the window (a conservative pre-scan drops the components that
    // cannot reach it before the rest is read). Raises FeedError.
    ParsedFeed(std::string_view body, Window window);
    // The same, letting go of the body once the parts it keeps are copied.
    ParsedFeed(std::string&& body, Window window);
    ~ParsedFeed();
    ParsedFeed(const ParsedFeed&) = delete;
    ParsedFeed& operator=(const ParsedFeed&) = delete;

    // Occurrences overlapping the window: in feed order of their components, each series'
    // occurrences by start.
    std::vector<Occurrence> expand() const;

    // Number of VEVENTs the pre-scan let through to the full reading, and of those the number
    // the reader's own parser left to libical (for tests and bench).
    size_t parsed_events() const;
    size_t libical_events() const;

    struct Impl;

  private:
    // `owned` is the body's own storage when the reader may free it, else null.
    void read(std::string_view body, Window window, std::string* owned);

    Impl* m_impl;
};

// Per-VEVENT functions of the reader.
bool is_declined(const ical::VEvent& event, const std::string& owner);
std::vector<std::string> attendee_addresses(const ical::VEvent& event);
// The meeting's link: CONFERENCE, then X-GOOGLE-CONFERENCE, URL, DESCRIPTION and LOCATION,
// then the HTML description (X-ALT-DESC).
std::optional<std::string> conference_url(const ical::VEvent& event);

}  // namespace quorvel::calendar_data
