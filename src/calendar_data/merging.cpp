#include "calendar_data/merging.h"

#include <algorithm>
#include <set>

#include "calendar_data/google_reader.h"
#include "calendar_data/ical_reader.h"
#include "support/clock.h"
#include "support/text.h"

namespace quorvel::calendar_data {

namespace {

bool is_enabled(const calendars::CalendarEntry& c) {
    // `enabled` true or absent; a stored value that is not a boolean counts as its truth.
    if (!c.enabled()) return false;
    return !c.url().empty() || !c.calendar_id().empty();
}

}  // namespace

std::pair<std::vector<Event>, std::optional<std::string>> fetch_all(const calendars::CalendarList& calendars) {
    std::vector<Event> collected;
    std::optional<std::string> first_error;
    for (const auto& cal : calendars) {
        if (!is_enabled(cal)) continue;
        try {
            std::vector<Event> got =
                cal.kind() == calendars::CalendarKind::Google ? fetch_google(cal) : fetch_one(cal);
            collected.insert(collected.end(), std::make_move_iterator(got.begin()),
                             std::make_move_iterator(got.end()));
        } catch (const std::exception& e) {
            if (!first_error) {
                std::string name = cal.name().empty() ? "Calendar" : cal.name();
                first_error = name + ": " + support::utf8_take(e.what(), 60);
            }
        } catch (...) {
            if (!first_error) {
                std::string name = cal.name().empty() ? "Calendar" : cal.name();
                first_error = name + ": unknown failure";
            }
        }
    }
    if (collected.empty() && first_error) return {{}, first_error};
    std::stable_sort(collected.begin(), collected.end(),
                     [](const Event& a, const Event& b) { return a.start.utc < b.start.utc; });
    std::vector<Event> kept;
    kept.reserve(collected.size());
    std::set<std::pair<std::string, TimePoint>> seen;
    for (auto& e : collected) {
        if (seen.insert({e.summary, e.start.utc}).second) kept.push_back(std::move(e));
    }
    mark_clashes(kept);
    return {std::move(kept), std::nullopt};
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
        auto first_not_before = std::lower_bound(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(i), b.end.utc,
                                                 [](const Event& e, TimePoint t) { return e.start.utc < t; });
        size_t k = static_cast<size_t>(first_not_before - events.begin());
        if (k == 0) continue;
        Event& a = events[latest[k]];
        if (a.end.utc > b.start.utc) a.clashes = b.clashes = true;
    }
    return events;
}

}  // namespace quorvel::calendar_data
