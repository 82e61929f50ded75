/*
 * Derives the icon's countdown, the tooltip and the Join entry from the meetings and the current
 * time. Nothing is stored between calls: the clock is read anew, so the same meeting gives another
 * text a moment later, and the caller has to ask again to keep the display right. Whether a
 * meeting has started is passed in for the icon and the tooltip, while join_target works it out
 * from the times.
 */
#include "app/status_face.h"

#include <chrono>
#include <cstdio>

#include "calendar_data/time_texts.h"
#include "support/clock.h"
#include "support/text.h"

namespace quorvel::app {

namespace {

// Seconds from five minutes before a start count in seconds, as the title does.
constexpr long long SECONDS_FROM = 300;
// A feed's title may be a megabyte long; the tooltip travels over D-Bus at every change.
constexpr std::size_t TOOLTIP_TITLE_CHARS = 200;
// Counts the ellipsis but not the "Join " in front.
constexpr std::size_t MENU_TITLE_CHARS = 40;

}  // namespace

std::string short_countdown(const calendar_data::Instant& start) {
    using namespace std::chrono;
    // The cast drops fractions, so 0.9 seconds left gives 0 and reads "now".
    long long diff = duration_cast<seconds>(start.utc - support::now()).count();
    if (diff <= 0) return "now";
    // 300 seconds give "5:00" and 65 give "1:05"; 301 already fall through to whole minutes, "5".
    // The value is at most 300 here, so the buffer is ample.
    if (diff <= SECONDS_FROM) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%lld:%02lld", diff / 60, diff % 60);
        return buf;
    }
    // Rounds down: 3599 seconds give "59", 3600 give "1h" and 7199 still "1h".
    if (diff >= 3600) return std::to_string(diff / 3600) + "h";
    return std::to_string(diff / 60);
}

platform::IconFace icon_face(const std::optional<calendar_data::Event>& meeting, bool started) {
    using Kind = platform::IconFace::Kind;
    if (!meeting) return {};
    if (started) return {Kind::Started, ""};
    return {Kind::Countdown, short_countdown(meeting->start)};
}

std::pair<std::string, std::string> status_tool_tip(
    const std::optional<calendar_data::Event>& meeting, bool started, bool with_seconds,
    const std::optional<std::string>& error) {
    // The error has a place only when there is no meeting; beside a meeting it is not shown.
    if (!meeting) return {"Quorvel", error.value_or("")};
    std::string title =
        support::utf8_take(calendar_data::shown_title(*meeting), TOOLTIP_TITLE_CHARS);
    title += " \u00b7 ";
    title += started ? "started" : calendar_data::countdown(meeting->start, with_seconds);
    std::string text = calendar_data::time_range(meeting->start, meeting->end);
    if (!meeting->calendar_name.empty()) text += " \u00b7 " + meeting->calendar_name;
    return {title, text};
}

std::optional<calendar_data::Event> join_target(const std::vector<calendar_data::Event>& events) {
    auto now = support::now();
    const calendar_data::Event* running = nullptr;
    const calendar_data::Event* next = nullptr;
    for (const auto& e : events) {
        // The end is exclusive: at 11:00 a meeting until 11:00 is over and one from 11:00 is
        // running. Of two running since 9:00 and 10:00 the later wins; with equal starts the first
        // in the list stays.
        if (e.start.utc <= now && now < e.end.utc) {
            if (!running || e.start.utc > running->start.utc) running = &e;
        } else if (e.start.utc > now && (!next || e.start.utc < next->start.utc)) {
            next = &e;
        }
    }
    // Links are looked at only after the choice. If neither the running nor the next meeting has
    // one, the result is none, even when a later meeting has a link.
    if (running && running->join_url) return *running;
    if (next && next->join_url) return *next;
    return std::nullopt;
}

std::string join_entry_title(const calendar_data::Event& meeting) {
    std::string title = calendar_data::shown_title(meeting);
    // 40 characters stay whole; 41 become 39 and an ellipsis, 40 again.
    if (support::utf8_length(title) > MENU_TITLE_CHARS)
        title = support::utf8_take(title, MENU_TITLE_CHARS - 1) + "\u2026";
    return "Join " + title;
}

}  // namespace quorvel::app
