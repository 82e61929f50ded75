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
            std::vector<Event> got = cal.kind() == "google" ? fetch_google(cal) : fetch_one(cal);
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
    for (auto& e : events) e.clashes = false;
    for (size_t i = 0; i < events.size(); ++i) {
        Event& a = events[i];
        for (size_t j = i + 1; j < events.size(); ++j) {
            Event& b = events[j];
            if (b.start.utc >= a.end.utc) break;
            if (b.start.utc < a.end.utc && a.start.utc < b.end.utc) a.clashes = b.clashes = true;
        }
    }
    return events;
}

}  // namespace quorvel::calendar_data
