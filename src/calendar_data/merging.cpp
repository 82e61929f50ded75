#include "calendar_data/merging.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <system_error>
#include <thread>

#include "calendar_data/my_addresses.h"
#include "calendar_data/source.h"
#include "support/clock.h"
#include "support/text.h"

namespace quorvel::calendar_data {

namespace {

// The source that reads an entry now: none for one disabled (`enabled` false, or a stored
// value that is not a boolean and counts as false), of a kind this build does not read, or
// naming nothing to read.
const Source* reader_of(const calendars::CalendarEntry& c) {
    if (!c.enabled()) return nullptr;
    const Source* source = source_of(c);
    return source && source->readable(c) ? source : nullptr;
}

}  // namespace

std::string CalendarFailure::text() const {
    return calendar + ": " + support::utf8_take(message, 60);
}

std::optional<std::string> FetchResult::error() const {
    if (!events.empty() || failures.empty()) return std::nullopt;
    return failures.front().text();
}

std::vector<std::string> FetchResult::failing_names() const {
    std::vector<std::string> names;
    for (const auto& f : failures) names.push_back(f.calendar);
    return names;
}

FetchResult fetch_calendars(const calendars::CalendarList& calendars) {
    struct Read {
        const calendars::CalendarEntry* entry;
        const Source* source;
    };
    std::vector<Read> enabled;
    for (const auto& cal : calendars)
        if (const Source* source = reader_of(cal)) enabled.push_back({&cal, source});

    // Each calendar's answer in its own slot, so the result keeps the list's order whichever
    // answers first.
    struct Slot {
        std::vector<Event> events;
        std::optional<CalendarFailure> failure;
    };
    std::vector<Slot> slots(enabled.size());
    std::atomic<size_t> next{0};
    // A meeting declined under any of the user's addresses stays out of every calendar.
    const std::set<std::string> mine = my_addresses_for(calendars);
    auto work = [&] {
        MyAddressesScope scope(mine);
        for (size_t i = next++; i < enabled.size(); i = next++) {
            const calendars::CalendarEntry& cal = *enabled[i].entry;
            std::string name = cal.name().empty() ? "Calendar" : cal.name();
            try {
                slots[i].events = enabled[i].source->fetch(cal);
            } catch (const std::exception& e) {
                slots[i].failure = CalendarFailure{name, e.what()};
            } catch (...) {
                slots[i].failure = CalendarFailure{name, "unknown failure"};
            }
        }
    };
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < std::min(FETCH_THREADS, enabled.size()); ++k) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no thread to be had: the ones running (and this one) read the rest
        }
    }
    work();
    for (auto& t : helpers) t.join();

    FetchResult result;
    std::vector<Event> collected;
    for (auto& slot : slots) {
        collected.insert(collected.end(), std::make_move_iterator(slot.events.begin()),
                         std::make_move_iterator(slot.events.end()));
        if (slot.failure) result.failures.push_back(std::move(*slot.failure));
    }
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Event& a, const Event& b) { return a.start.utc < b.start.utc; });
    std::set<std::pair<std::string, TimePoint>> seen;
    result.events.reserve(collected.size());
    for (auto& e : collected) {
        if (seen.insert({e.summary, e.start.utc}).second) result.events.push_back(std::move(e));
    }
    mark_clashes(result.events);
    return result;
}

std::pair<std::vector<Event>, std::optional<std::string>> fetch_all(
    const calendars::CalendarList& calendars) {
    FetchResult result = fetch_calendars(calendars);
    std::optional<std::string> error = result.error();
    return {std::move(result.events), std::move(error)};
}

std::vector<Event>& restamp(std::vector<Event>& events) {
    TimePoint now = support::now();
    for (auto& e : events) e.status = status_at(e.start, e.end, now);
    return events;
}

std::vector<Event>& mark_clashes(std::vector<Event>& events) {
    // Two meetings clash when each starts before the other ends. Comparing every pair took
    // minutes when tens of thousands of meetings overlap. Instead each meeting is compared
    // with the one ending last among the earlier meetings that start before it ends: it has
    // an earlier clash exactly when that one clashes with it, and a meeting whose clashes all
    // start later is that last-ending one for the first of them.
    for (auto& e : events) e.clashes = false;
    // latest[k]: the index of the meeting that ends last among the first k (the earliest
    // of those on a tie).
    std::vector<size_t> latest(events.size() + 1, 0);
    for (size_t k = 1; k < events.size(); ++k) {
        size_t best = latest[k - 1];
        latest[k] = (k == 1 || events[k - 1].end.utc > events[best].end.utc) ? k - 1 : best;
    }
    for (size_t i = 1; i < events.size(); ++i) {
        Event& b = events[i];
        // The meetings before b that start before it ends.
        auto first_not_before = std::lower_bound(
            events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i), b.end.utc,
            [](const Event& e, TimePoint t) { return e.start.utc < t; });
        size_t k = static_cast<size_t>(first_not_before - events.begin());
        if (k == 0) continue;
        Event& a = events[latest[k]];
        if (a.end.utc > b.start.utc) a.clashes = b.clashes = true;
    }
    return events;
}

}  // namespace quorvel::calendar_data
