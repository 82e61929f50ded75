/*
 * Works out a meeting's status, its JSON form and the window of time the readers cover. Every
 * result depends on the arguments and, for local dates, on the local time zone; the clock itself
 * is passed in as now.
 */
#include "calendar_data/event.h"

#include <chrono>

namespace quorvel::calendar_data {

using namespace std::chrono;

std::string_view status_text(EventStatus status) {
    switch (status) {
        case EventStatus::Past:
            return "past";
        case EventStatus::Now:
            return "now";
        case EventStatus::Upcoming:
            break;
    }
    return "upcoming";
}

EventStatus status_at(const Instant& start, const Instant& end, TimePoint now) {
    // The end is tested first, so a meeting from 10:00 to 10:00 is past at 10:00 and never now.
    if (end.utc <= now) return EventStatus::Past;
    if (start.utc <= now) return EventStatus::Now;
    return EventStatus::Upcoming;
}

support::ordered_json event_json(const Event& e) {
    auto opt = [](const std::optional<std::string>& s) -> support::ordered_json {
        return s ? support::ordered_json(*s) : support::ordered_json(nullptr);
    };
    support::ordered_json j = support::ordered_json::object();
    j["id"] = e.id;
    j["calendar_id"] = e.calendar_id;
    j["calendar_name"] = e.calendar_name;
    j["color"] = opt(e.color);
    j["summary"] = e.summary;
    j["start"] = support::format_iso(e.start);
    j["end"] = support::format_iso(e.end);
    j["status"] = status_text(e.status);
    j["join_url"] = opt(e.join_url);
    j["location"] = opt(e.location);
    j["attendees"] = e.attendees;
    j["clashes"] = e.clashes;
    return j;
}

Window window_for(TimePoint now) {
    support::LocalTime l = support::to_local(now);
    year_month_day d{year{l.year}, month{static_cast<unsigned>(l.month)},
                     day{static_cast<unsigned>(l.day)}};
    TimePoint midnight_as_utc{duration_cast<support::Micros>(sys_days(d).time_since_epoch())};
    // Local midnight in UTC. At 00:30 on 10 May with an offset of 7200, midnight_as_utc is 10 May
    // 00:00 and the window starts at 9 May 22:00 UTC.
    TimePoint start = midnight_as_utc - seconds(l.offset_seconds);
    return {start, start + hours(48)};
}

}  // namespace quorvel::calendar_data
