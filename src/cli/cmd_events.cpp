// quorvel events: today's and tomorrow's meetings, as the popover would list them.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>

#include "calendar_data/merging.h"
#include "calendar_data/time_texts.h"
#include "calendars/calendars.h"
#include "cli/feeds.h"
#include "cli/link_preferences.h"
#include "cli/verbs.h"
#include "support/clock.h"
#include "support/instant.h"
#include "support/short_run.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::cli {

namespace {
using namespace quorvel::calendar_data;

// Fetches the events of the stored calendars, or of the feeds given instead, and prints them as
// JSON lines or as an agenda under day headings. Control runs straight through the callback: fix
// the clock if asked, choose the list, fetch, report failures on standard error, then print. A
// calendar that fails does not hold back the events of the others unless the result as a whole
// counts as an error.
std::string agenda_line(const Event& e) {
    std::string line = time_range(e.start, e.end) + "  " + shown_title(e);
    if (!e.calendar_name.empty()) line += "  [" + e.calendar_name + "]";
    line += "  ";
    line += status_text(e.status);
    if (e.clashes) line += "  clash";
    if (e.join_url) line += "  " + *e.join_url;
    return line;
}

// "2024-04-02"
std::string iso_date(std::chrono::year_month_day d) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(d.year()),
                  static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
    return text;
}

void setup(CLI::App& app) {
    auto* cmd =
        app.add_subcommand("events", "Today's and tomorrow's meetings of the enabled calendars");
    static std::vector<std::string> feeds;
    static std::string now_text;
    static bool as_json = false;
    cmd->add_option("--feed", feeds,
                    "Read only this iCal address (repeatable), named Feed 1, Feed 2 ...");
    cmd->add_option("--now", now_text, "Fix the clock at this ISO 8601 instant for the whole run");
    cmd->add_flag("--json", as_json, "One JSON object per line for every event, with every field");
    cmd->callback([] {
        support::reuse_freed_memory_for_a_short_run();
        if (!now_text.empty()) {
            auto t = support::parse_iso(now_text);
            if (!t) throw Exit{2, "quorvel: --now is not an ISO 8601 date and time: " + now_text};
            support::fix_clock(t->utc);
        }
        use_link_preferences();
        calendars::CalendarList list;
        if (feeds.empty()) {
            list = calendars::load();
        } else {
            list = calendars_from_feeds(feeds);
        }
        // A stalled calendar fails at the deadline instead of holding back the others.
        FetchResult result = fetch_calendars_within(list, partial_deadline());
        const std::vector<Event>& events = result.events;
        // Every calendar that could not be read, one line each; nothing read at all fails.
        for (const auto& f : result.failures)
            std::cerr << support::terminal_line(support::hide_passwords(f.text())) << "\n";
        if (result.error()) throw Exit{1, ""};
        if (as_json) {
            for (const auto& e : events) std::cout << event_json(e).dump() << "\n";
            return;
        }
        // Headed by each meeting's local date: on a day with a clock change the two-day window
        // reaches an hour into the day after tomorrow, which is not "Tomorrow".
        const auto today = support::local_date(support::now());
        const std::chrono::year_month_day tomorrow{std::chrono::sys_days(today) +
                                                   std::chrono::days(1)};
        std::optional<std::string> heading;
        for (const auto& e : events) {
            const auto date = support::local_date(e.start.utc);
            std::string day = date <= today      ? "Today"
                              : date == tomorrow ? "Tomorrow"
                                                 : iso_date(date);
            if (day != heading) {
                std::cout << day << "\n";
                heading = day;
            }
            std::cout << "  " << support::terminal_line(agenda_line(e)) << "\n";
        }
        if (events.empty()) std::cout << "No meetings today or tomorrow.\n";
    });
}

const Verb verb(20, setup);
}  // namespace

}  // namespace quorvel::cli
