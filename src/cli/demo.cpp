/*
 * Builds a fixed set of calendars and events in memory, with the events timed relative to the
 * instant passed in. demo_events calls demo_calendars itself and copies ids, names and colours
 * from it, so the two results match even when a caller asks for them separately. Times derive from
 * `now` rather than from a clock read here, so the caller decides which moment the sample day
 * surrounds.
 */
#include "cli/demo.h"

#include <chrono>

#include "calendar_data/merging.h"
#include "support/instant.h"

namespace quorvel::cli {

using namespace std::chrono;
using calendar_data::Event;

calendars::CalendarList demo_calendars() {
    auto entry = [](const char* id, const char* name, const char* source, const char* color) {
        return calendars::CalendarEntry(
            support::ordered_json{{"id", id},
                                  {"kind", calendars::ICS_KIND},
                                  {"name", name},
                                  {"source", source},
                                  {"color", color},
                                  {"enabled", true},
                                  {"url", "https://example.com/demo.ics"}});
    };
    return {entry("demo0work001", "Work", "Google Calendar \u00b7 private address", "#8FB4FF"),
            entry("demo0team002", "Team", "iCal subscription", "#8FE0C0"),
            entry("demo0home003", "Personal", "Google Calendar \u00b7 public", "#FFB37A")};
}

std::vector<Event> demo_events(support::TimePoint now) {
    auto cals = demo_calendars();
    // Whole minutes keep the sample's clock times tidy.
    support::TimePoint base = floor<minutes>(now);
    // `cal` is an index into demo_calendars(), so reordering that list moves events to other
    // calendars. Starts are minutes from base and may be negative: -20 with length 45 began 20
    // minutes ago and ends in 25.
    auto make = [&](int cal, const char* summary, int start_min, int length_min, const char* link,
                    std::vector<std::string> attendees, const char* location) {
        Event e;
        e.calendar_id = cals[cal].id();
        e.calendar_name = cals[cal].name();
        e.color = cals[cal].color();
        e.summary = summary;
        e.start = support::local_instant(base + minutes(start_min));
        e.end = support::local_instant(base + minutes(start_min + length_min));
        e.id = e.calendar_id + ":" + support::format_iso(e.start) + ":" + summary;
        // An empty string leaves the optional field unset rather than set to empty text.
        if (*link) e.join_url = link;
        if (*location) e.location = location;
        e.attendees = std::move(attendees);
        return e;
    };
    // Going through sys_days lets the day roll over a month's end: 31 January plus one day is 1
    // February.
    auto tomorrow = support::from_local(
        std::chrono::year_month_day(std::chrono::sys_days(support::local_date(now)) + days(1)), 9,
        30);
    // Turns a wall-clock time into the offset make() expects. At 14:07 it is 593 minutes to
    // midnight plus 570, so 1163, if no clock change falls between.
    int tomorrow_min = static_cast<int>(duration_cast<minutes>(tomorrow - base).count());
    std::vector<Event> events = {
        make(0, "Standup", -185, 15, "https://meet.google.com/abc-defg-hij",
             {"Maya", "Jon", "Priya"}, ""),
        make(1, "1:1 with Maya", -120, 30, "", {"Maya"}, "Room 4.12"),
        make(0, "Design review", -20, 45, "https://meet.google.com/xyz-abcd-efg",
             {"Maya", "Jon", "Priya", "Lena", "Tom", "Ada", "Sam"}, ""),
        make(1, "Customer call \u2013 Northwind", 35, 30, "https://us02web.zoom.us/j/5551234567",
             {"Jon", "Erin"}, ""),
        make(2, "Lunch with Sam", 50, 60, "", {}, "Caf\u00e9 Lindqvist"),
        make(0, "Sprint planning", 180, 60, "https://teams.microsoft.com/l/meetup-join/demo", {},
             ""),
        make(1, "Weekly sync", tomorrow_min, 30, "https://meet.google.com/wkl-sync-now", {}, ""),
    };
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.start.utc < b.start.utc; });
    // The call at 35 to 65 minutes and the lunch at 50 to 110 overlap, which gives the sample its
    // clash.
    calendar_data::mark_clashes(events);
    return events;
}

}  // namespace quorvel::cli
