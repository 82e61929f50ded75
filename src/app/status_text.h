#pragma once
// Every text the status item and the bars show for the meetings as they stand: the title, the
// icon's countdown, the tooltip, the rest of the day, and when any of them next changes. One
// reading of the events and the clock; the refresh cycle, the tray and each bar format take
// their texts from it and never from one another.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar_data/event.h"
#include "platform/color.h"
#include "platform/status_item.h"
#include "support/clock.h"

namespace quorvel::app {

// What the status title shows: a meeting counting down, one about to start (amber seconds),
// one that just started, or the refresh's failure.
enum class TitlePhase { Normal, Imminent, Started, Error };

// "normal", "imminent", "started", "error": the bar's JSON and its waybar class.
std::string_view phase_text(TitlePhase phase);

struct StatusText {
    TitlePhase phase = TitlePhase::Normal;
    // The meeting the title names: none when nothing is coming (and in the Error phase).
    std::optional<calendar_data::Event> meeting;
    // The meeting's title as the status title shows it, cut to 22 characters; "" without one.
    std::string summary;
    // "1h 05m", "18m"; "4m 59s" or "now" while imminent; "started"; "" without a meeting.
    std::string countdown;
    // The title without its padding: "● Design review · 4m 59s", "Design review · 18m", "⚠"
    // after a failure with nothing shown, "" when nothing is coming.
    std::string text;
    // The countdown alone, for panels short of room: "18m", "● 4m 59s", "● started", "⚠", "".
    std::string short_text;
    // What the status item's title is set to: `text` after the bar's padding.
    std::string title;
    // The title's colour in the alert phases; none otherwise.
    std::optional<platform::Color> color;
    // What the icon draws where it carries the countdown: "12", "1h", "4:59", "now".
    platform::IconFace icon;
    // The tooltip's title line (the meeting and its countdown) and the line under it (its
    // time and calendar; the failure in the Error phase).
    std::string tooltip_title, tooltip_text;
    // The rest of today, one line a meeting not yet over ("11:00 – 11:30 · Title · Calendar"),
    // or "No more meetings today"; the failure alone in the Error phase.
    std::vector<std::string> day_lines;
    // The refresh's failure, in the Error phase only.
    std::optional<std::string> error;
    // Seconds until any of these texts may read differently with the clock alone; none when
    // only new meetings could change them.
    std::optional<double> seconds_to_change;

    bool alerting() const { return phase == TitlePhase::Imminent || phase == TitlePhase::Started; }
};

// The texts for these meetings (restamped or not: only their start and end count) and the
// last refresh's error, at the clock's now.
StatusText status_text(const std::vector<calendar_data::Event>& events,
                       const std::optional<std::string>& error);

// Sets the item's icon face, tooltip and title: the title last, since its change is what a bar
// hears, and it reads the other two then.
void show_status(platform::StatusItem& item, const StatusText& status);

struct MeetingTimes {
    support::TimePoint start, end;
};

// The first instant after now at which the status texts may read differently for these
// meetings: the title's countdown turning a minute (a second in the last five minutes), the
// icon turning to seconds, a phase beginning or ending, a meeting starting or ending (the
// statuses and the item's menu follow those). None when only new meetings could change it.
// The refresh loop asks this of its own copy of the meetings' times; without `seconds` it
// leaves out the last five minutes' changes of a second (the main loop times those).
std::optional<support::TimePoint> next_title_change(const std::vector<MeetingTimes>& meetings,
                                                    support::TimePoint now, bool seconds = true);

}  // namespace quorvel::app
