#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "calendar_data/event.h"
#include "platform/status_item.h"

namespace quorvel::app {

// What the status item shows besides its title: the countdown drawn into the icon, the
// tooltip, and which meeting its menu offers to join. Free functions of the events and the
// clock, beside the title they follow.

// The countdown in a few characters, for an icon: whole minutes ("12"), whole hours from an
// hour on ("1h"), minutes and seconds from five minutes before ("4:59"), "now" in the last
// second.
std::string short_countdown(const calendar_data::Instant& start);

// The icon's face for the meeting the title shows: the started mark, or its countdown; the
// application's mark when the title shows no meeting.
platform::IconFace icon_face(const std::optional<calendar_data::Event>& meeting, bool started);

// The tooltip's title line (the meeting and its countdown, as the title words them) and the
// text under it (its time range and calendar). `with_seconds` in the imminent phase.
std::pair<std::string, std::string> status_tool_tip(
    const std::optional<calendar_data::Event>& meeting, bool started, bool with_seconds,
    const std::optional<std::string>& error);

// The meeting the menu's Join entry opens: the one in progress (the latest started) when it
// has a link, else the next one when it has a link; none otherwise.
std::optional<calendar_data::Event> join_target(const std::vector<calendar_data::Event>& events);

// "Join ‹title›", the title cut to fit a menu.
std::string join_entry_title(const calendar_data::Event& meeting);

}  // namespace quorvel::app
