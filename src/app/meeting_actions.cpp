/*
 * Carries out what the user picks on a meeting: folding its row, opening or copying its link, or
 * reading its details. Row changes go through the shared state and a rerender, while joining and
 * details close the popover. The alert's text is put together by details_lines(), which needs no
 * object.
 */
#include "app/meeting_actions.h"

#include <cmath>
#include <cstdio>

#include "app/services.h"
#include "calendar_data/time_texts.h"
#include "support/clock.h"

namespace quorvel::app {

using calendar_data::Event;

MeetingActions::MeetingActions(views::State& state, PopoverControl& popover)
    : m_state(state), m_popover(popover) {}

void MeetingActions::toggle_event(const std::string& event_id) {
    // One id is held for the whole list, so expanding a row folds the one open before; an unset id
    // equals no event and leads to the else branch.
    if (m_state.expanded_event_id == event_id)
        m_state.expanded_event_id.reset();
    else
        m_state.expanded_event_id = event_id;
    m_popover.rerender();
}

void MeetingActions::join(const std::optional<std::string>& url) {
    open_url(url);
    m_popover.close();
}

void MeetingActions::copy(const std::optional<std::string>& url) {
    copy_to_clipboard(url);
}

std::vector<std::string> MeetingActions::details_lines(const Event& e) {
    long long minutes = static_cast<long long>(
        std::floor((support::to_seconds(e.end.utc) - support::to_seconds(e.start.utc)) / 60.0));
    std::string duration;
    if (minutes >= 60) {
        char buf[32];
        // 65 minutes gives "(1h 05m)", and 45 takes the other branch as "(45m)".
        std::snprintf(buf, sizeof buf, "(%lldh %02lldm)", minutes / 60, minutes % 60);
        duration = buf;
    } else {
        duration = "(" + std::to_string(minutes) + "m)";
    }
    std::vector<std::string> lines = {calendar_data::time_range(e.start, e.end) + "  " + duration};
    if (!e.calendar_name.empty()) lines.push_back(e.calendar_name);
    if (e.location && !e.location->empty()) lines.push_back(*e.location);
    if (!e.attendees.empty()) {
        std::string names;
        for (size_t i = 0; i < e.attendees.size() && i < 5; ++i)
            names += (i ? ", " : "") + e.attendees[i];
        // Eight attendees read as five names followed by " +3"; exactly five get no suffix.
        if (e.attendees.size() > 5) names += " +" + std::to_string(e.attendees.size() - 5);
        lines.push_back(names);
    }
    return lines;
}

void MeetingActions::details(const Event& event) {
    std::vector<std::string> lines = details_lines(event);
    m_popover.close();
    std::string message;
    for (size_t i = 0; i < lines.size(); ++i) message += (i ? "\n" : "") + lines[i];
    alert(calendar_data::shown_title(event), message);
}

}  // namespace quorvel::app
