#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendar_entry.h"
#include "support/error.h"

// libical's component handle, declared here so users of this header need not include libical.
struct icalcomponent_impl;
typedef struct icalcomponent_impl icalcomponent;

namespace quorvel::calendar_data {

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
// component it came from (the series master or the override) and its own start and end.
struct Occurrence {
    const icalcomponent* component = nullptr;  // owned by the ParsedFeed
    bool all_day = false;                      // date-only DTSTART
    bool floating = false;                     // DTSTART without zone, taken as local
    TimePoint start{};
    int start_offset = 0;  // UTC offset the start is written in (seconds east)
    bool has_end = false;  // the occurrence had DTEND (or DURATION)
    TimePoint end{};
    int end_offset = 0;
};

// A parsed feed: owns libical's components and yields the occurrences in a window.
class ParsedFeed {
  public:
    // Reads the body for the window (a conservative pre-scan drops the components that
    // cannot reach it before libical parses the rest). Raises FeedError.
    ParsedFeed(std::string_view body, Window window);
    // The same, letting go of the body once the parts it keeps are copied, before libical
    // builds its tree.
    ParsedFeed(std::string&& body, Window window);
    ~ParsedFeed();
    ParsedFeed(const ParsedFeed&) = delete;
    ParsedFeed& operator=(const ParsedFeed&) = delete;

    // Occurrences overlapping the window: in feed order of their components, each series'
    // occurrences by start.
    std::vector<Occurrence> expand() const;

    // The component's first SUMMARY as the feed wrote it, blanks included (libical trims
    // them); nullopt when it has none or it is not known.
    std::optional<std::string> summary_as_written(const icalcomponent* component) const;

    // The component's STATUS, UID and LOCATION when the reader read them itself; nullopt when
    // libical did.
    std::optional<std::string> status_as_written(const icalcomponent* component) const;
    std::optional<std::string> uid_as_written(const icalcomponent* component) const;
    std::optional<std::string> location_as_written(const icalcomponent* component) const;

    // Number of VEVENTs the pre-scan let through to the full parse (for tests and bench).
    size_t parsed_events() const;

    struct Impl;

  private:
    // `owned` is the body's own storage when the reader may free it, else null.
    void read(std::string_view body, Window window, std::string* owned);

    Impl* m_impl;
};

// Per-component functions of the reader.
bool is_declined(const icalcomponent* component, const std::string& owner);
std::vector<std::string> attendee_addresses(const icalcomponent* component);
// The meeting's link: CONFERENCE, then X-GOOGLE-CONFERENCE, URL, DESCRIPTION and LOCATION,
// then the HTML description (X-ALT-DESC). `location`, when given, is the component's LOCATION
// as the reader read it (libical has none).
std::optional<std::string> conference_url(const icalcomponent* component,
                                          const std::string* location = nullptr);

}  // namespace quorvel::calendar_data
