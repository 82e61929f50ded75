// quorvel join: opens the link of the meeting the status title names, for a key binding or a
// bar's click; it reads the calendars itself, so no running app is needed.
#include <iostream>
#include <optional>

#include "calendar_data/merging.h"
#include "calendar_data/time_texts.h"
#include "calendars/calendars.h"
#include "cli/feeds.h"
#include "cli/link_preferences.h"
#include "cli/open_link.h"
#include "cli/verbs.h"
#include "support/clock.h"
#include "support/instant.h"
#include "support/process.h"
#include "support/short_run.h"
#include "support/text.h"
#include "support/url.h"

namespace quorvel::cli {

namespace {
using calendar_data::Event;

// Chooses one meeting from the fetched events and opens or prints its link. run_join fixes the
// clock if asked, fetches, and lets chosen pick by the flags; without a flag, a meeting that has
// just started goes before the next one. The search functions return a pointer into the event
// list, or null if nothing fits, so that list has to outlive the result. Each failure leaves as an
// Exit with its own message, before any link is opened.
enum class Which { Title, Current, Next };

struct JoinOptions {
    bool next = false;
    bool current = false;
    bool print = false;
    std::vector<std::string> feeds;
    std::string now;
};

double seconds_of(const support::Instant& i) {
    return support::to_seconds(i.utc);
}

// The start must lie strictly after now: at 10:00 sharp a 10:00 meeting is already in progress and
// no longer the next. Equal starts keep the first in the list.
const Event* next_to_start(const std::vector<Event>& events, double now) {
    const Event* found = nullptr;
    for (const auto& e : events)
        if (seconds_of(e.start) > now && (!found || e.start.utc < found->start.utc)) found = &e;
    return found;
}

// The start counts and the end does not, so 10:00 – 10:30 matches at 10:00 but not at 10:30. When
// meetings overlap, the later start wins: at 10:15 a 10:00 – 10:30 meeting is preferred to one
// from 9:00 to 11:00.
const Event* in_progress(const std::vector<Event>& events, double now) {
    const Event* found = nullptr;
    for (const auto& e : events)
        if (seconds_of(e.start) <= now && now < seconds_of(e.end) &&
            (!found || e.start.utc > found->start.utc))
            found = &e;
    return found;
}

// As the status title chooses: a meeting started in the last five minutes, else the next one.
const Event* chosen(const std::vector<Event>& events, Which which) {
    double now = support::now_seconds();
    switch (which) {
        case Which::Current:
            return in_progress(events, now);
        case Which::Next:
            return next_to_start(events, now);
        case Which::Title:
            break;
    }
    if (const Event* started = calendar_data::just_started(events)) return started;
    return next_to_start(events, now);
}

const char* nothing_text(Which which) {
    switch (which) {
        case Which::Current:
            return "quorvel: no meeting is in progress";
        case Which::Next:
            return "quorvel: no meeting is coming today or tomorrow";
        case Which::Title:
            break;
    }
    return "quorvel: no meeting has just started or is coming today or tomorrow";
}

// "Design review" (10:00 – 10:30)
std::string naming(const Event& e) {
    return "\"" + calendar_data::shown_title(e) + "\" (" +
           calendar_data::time_range(e.start, e.end) + ")";
}

void run_join(const JoinOptions& o) {
    support::reuse_freed_memory_for_a_short_run();
    if (!o.now.empty()) {
        auto t = support::parse_iso(o.now);
        if (!t) throw Exit{2, "quorvel: --now is not an ISO 8601 date and time: " + o.now};
        support::fix_clock(t->utc);
    }
    use_link_preferences();
    calendars::CalendarList list =
        o.feeds.empty() ? calendars::load() : calendars_from_feeds(o.feeds);
    // A stalled calendar fails at the deadline instead of holding back the others.
    calendar_data::FetchResult result =
        calendar_data::fetch_calendars_within(list, calendar_data::partial_deadline());
    const std::vector<Event>& events = result.events;
    std::optional<std::string> error = result.error();
    if (error) throw Exit{1, support::hide_passwords(*error)};
    Which which = o.current ? Which::Current : o.next ? Which::Next : Which::Title;
    const Event* meeting = chosen(events, which);
    if (!meeting) throw Exit{1, nothing_text(which)};
    const std::string link = meeting->join_url.value_or("");
    if (link.empty()) throw Exit{1, "quorvel: " + naming(*meeting) + " has no meeting link"};
    // A feed can put any text there: only a web address is opened, or printed.
    if (!is_web_link(link))
        throw Exit{1, "quorvel: the link of " + naming(*meeting) +
                          " is not a web address: " + support::hide_passwords(link)};
    if (o.print) {
        std::cout << support::terminal_line(link) << "\n";
        return;
    }
    // A key binding has nowhere else to say it: the opener's failure is this command's.
    if (auto why = support::open_with_desktop_reason(link))
        throw Exit{1, "quorvel: the link of " + naming(*meeting) +
                          " did not open: " + support::hide_passwords(*why)};
}

void setup(CLI::App& app) {
    // Static because the callback uses it after setup has returned.
    static JoinOptions o;
    auto* cmd = app.add_subcommand(
        "join",
        "Open the link of the meeting the status title names (started in the last five "
        "minutes, else the next one)");
    auto* next = cmd->add_flag("--next", o.next, "The next meeting to start");
    auto* current = cmd->add_flag("--current", o.current, "The latest-started meeting in progress");
    // CLI11 rejects the two flags together, so the order in which run_join tests them does not
    // matter.
    next->excludes(current);
    cmd->add_flag("--print", o.print, "Print the link instead of opening it");
    cmd->add_option("--feed", o.feeds,
                    "Read this iCal address instead of the calendar list (repeatable)");
    cmd->add_option("--now", o.now, "Fix the clock at this ISO 8601 instant");
    cmd->callback([] { run_join(o); });
}

const Verb verb(25, setup);
}  // namespace

}  // namespace quorvel::cli
