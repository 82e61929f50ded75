#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calendar_data/event.h"
#include "calendars/calendars.h"

namespace quorvel::calendar_data {

// One enabled calendar that could not be read.
struct CalendarFailure {
    std::string calendar;  // its name; "Calendar" when it has none
    std::string message;
    // "{calendar}: {first 60 characters of the message}"
    std::string text() const;
};

struct FetchResult {
    std::vector<Event> events;
    // Every calendar that failed, in the list's order.
    std::vector<CalendarFailure> failures;
    // The refresh's error: the first failure's text when no event was collected, else none.
    std::optional<std::string> error() const;
    // The failing calendars' names, in the list's order.
    std::vector<std::string> failing_names() const;
    // In a result given before every calendar answered: the ids of those still being read.
    std::vector<std::string> pending = {};
};

// Reads every enabled calendar of the list through the source of its kind (source.h; a kind
// that no source reads is passed over), at most FETCH_THREADS at once, merges in the list's
// order, sorts by start, drops duplicates (same summary and start) and marks clashes.
FetchResult fetch_calendars(const calendars::CalendarList& calendars);

// How long the calendars that answered wait for the others before they are shown.
inline constexpr std::chrono::milliseconds PARTIAL_DEADLINE{15000};
// What the calendars that answered gave, while others are still being read.
using PartialResult = std::function<void(FetchResult)>;
// fetch_calendars, but when some calendars are still being read after `deadline`, what the
// others gave is handed to on_partial (on the reading thread) with the rest `pending`, then
// again after each further answer; the whole result is returned when the last has answered.
// A calendar that stalls no longer holds up those behind it: past the deadline each one not
// begun gets a reader of its own (up to MAX_FETCH_THREADS in all).
FetchResult fetch_calendars(const calendars::CalendarList& calendars,
                            const PartialResult& on_partial,
                            std::chrono::milliseconds deadline = PARTIAL_DEADLINE);
// The deadline in force: PARTIAL_DEADLINE, unless the build settings' calendar_deadline_ms
// (a whole number of milliseconds) replaces it, as tests of the real binary do.
std::chrono::milliseconds partial_deadline();
// For a run that shows one result and ends: the calendars still being read `deadline` after
// the start are given up (their requests end at once) and fail with "timed out: no answer
// within …", so the result comes by then with what the others gave. Every calendar gets a
// reader of its own from the start (up to MAX_FETCH_THREADS), so none waits behind another.
FetchResult fetch_calendars_within(const calendars::CalendarList& calendars,
                                   std::chrono::milliseconds deadline);
// A result with pending calendars, completed by their events of an earlier result (still
// the best known), sorted, without duplicates and with clashes marked again.
FetchResult with_earlier_events(FetchResult partial, const std::vector<Event>& earlier);
// fetch_calendars' events and error().
std::pair<std::vector<Event>, std::optional<std::string>> fetch_all(
    const calendars::CalendarList& calendars);

// Enough to overlap the waits of a typical list; each is a thread of its own while it reads.
inline constexpr size_t FETCH_THREADS = 4;
inline constexpr size_t MAX_FETCH_THREADS = 32;

// Sets `status` on every event from one read of the clock; returns the same list.
std::vector<Event>& restamp(std::vector<Event>& events);
// Sets `clashes` on every event of a list sorted by start; returns the same list.
std::vector<Event>& mark_clashes(std::vector<Event>& events);

}  // namespace quorvel::calendar_data
