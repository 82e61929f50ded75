// quorvel events: today's and tomorrow's meetings, as the popover would list them.
#include <iostream>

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

std::string agenda_line(const Event& e) {
    std::string line = time_range(e.start, e.end) + "  " + shown_title(e);
    if (!e.calendar_name.empty()) line += "  [" + e.calendar_name + "]";
    line += "  ";
    line += status_text(e.status);
    if (e.clashes) line += "  clash";
    if (e.join_url) line += "  " + *e.join_url;
    return line;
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
        auto today = support::local_date(support::now());
        bool today_header = false, tomorrow_header = false;
        for (const auto& e : events) {
            bool is_tomorrow = support::local_date(e.start.utc) > today;
            if (!is_tomorrow && !today_header) {
                std::cout << "Today\n";
                today_header = true;
            }
            if (is_tomorrow && !tomorrow_header) {
                std::cout << "Tomorrow\n";
                tomorrow_header = true;
            }
            std::cout << "  " << support::terminal_line(agenda_line(e)) << "\n";
        }
        if (events.empty()) std::cout << "No meetings today or tomorrow.\n";
    });
}

const Verb verb(20, setup);
}  // namespace

}  // namespace quorvel::cli
