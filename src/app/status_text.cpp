/*
 * Turns the meetings, the last error and the clock into the texts of the title, icon and tooltip,
 * and works out when they next change. status_text chooses one meeting and its phase, then derives
 * the texts from that pair. next_title_change mirrors the same thresholds and rounding to find the
 * next instant worth a redraw. The two must be changed together: a boundary moved in one alone
 * leaves a stale text on screen or wakes the caller for nothing.
 */
#include "app/status_text.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "app/constants.h"
#include "calendar_data/time_texts.h"
#include "support/instant.h"
#include "support/text.h"
#include "theme/theme.h"

namespace quorvel::app {

using calendar_data::Event;
using support::Micros;
using support::TimePoint;

namespace {

constexpr std::size_t TITLE_CHARS = 22;
// A feed's title may be a megabyte long; the tooltip travels over D-Bus at every change.
constexpr std::size_t TOOLTIP_TITLE_CHARS = 200;
// The icon counts seconds from this many whole seconds before a start: a second before the
// title, which counts them from the exact instant.
constexpr long long ICON_SECONDS_FROM = static_cast<long long>(ALERT_LEAD);
// Countdowns count whole seconds, the fraction dropped: the text for d seconds holds while at
// least d remain, and turns one microsecond later.
constexpr Micros JUST_AFTER{1};

// The meeting the title names and its phase: one started within the hold (the latest start
// wins), else the next to start.
std::pair<const Event*, TitlePhase> title_meeting(const std::vector<Event>& events) {
    // Two passes, since a meeting that has just started takes the title even when another is about
    // to begin. Both ends of the hold are inclusive, which next_title_change relies on when it
    // places the end of the phase.
    double now = support::now_seconds();
    const Event* started = nullptr;
    for (const auto& e : events) {
        double since = now - support::to_seconds(e.start.utc);
        if (since >= 0 && since <= ALERT_HOLD && (!started || e.start.utc > started->start.utc))
            started = &e;
    }
    if (started) return {started, TitlePhase::Started};
    const Event* next = nullptr;
    for (const auto& e : events) {
        if (support::to_seconds(e.start.utc) > now && (!next || e.start.utc < next->start.utc))
            next = &e;
    }
    if (!next) return {nullptr, TitlePhase::Normal};
    // Positive here, because next starts after now. The lead itself already counts as imminent.
    double until = support::to_seconds(next->start.utc) - now;
    return {next, until <= ALERT_LEAD ? TitlePhase::Imminent : TitlePhase::Normal};
}

// The countdown in a few characters, for an icon: whole minutes ("12"), whole hours from an
// hour on ("1h"), minutes and seconds in the last five minutes ("4:59"), "now" in the last
// second.
std::string icon_countdown(const calendar_data::Instant& start) {
    using namespace std::chrono;
    // The cast drops the fraction, so 59.9 seconds left count as 59, and less than one second
    // gives 0 and the text "now".
    long long diff = duration_cast<seconds>(start.utc - support::now()).count();
    if (diff <= 0) return "now";
    // With a lead of 300 seconds, 300.9 left gives 300 and the icon reads "5:00", while the title,
    // which compares the exact time, is not yet imminent.
    if (diff <= ICON_SECONDS_FROM) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%lld:%02lld", diff / 60, diff % 60);
        return buf;
    }
    // Rounded down: 7199 seconds give "1h", 3599 give "59".
    if (diff >= 3600) return std::to_string(diff / 3600) + "h";
    return std::to_string(diff / 60);
}

std::vector<std::string> rest_of_today(const std::vector<Event>& events) {
    auto now = support::now();
    auto today = support::local_date(now);
    std::vector<std::string> lines;
    for (const auto& e : events) {
        // The day is that of the start, so a meeting that began yesterday and is still running is
        // left out. One that began today stays listed until it ends.
        if (support::local_date(e.start.utc) != today || e.end.utc <= now) continue;
        std::string line =
            calendar_data::time_range(e.start, e.end) + " \u00b7 " + calendar_data::shown_title(e);
        if (!e.calendar_name.empty()) line += " \u00b7 " + e.calendar_name;
        lines.push_back(std::move(line));
    }
    if (lines.empty()) lines.push_back("No more meetings today");
    return lines;
}

std::optional<double> seconds_to_change(const std::vector<Event>& events) {
    std::vector<MeetingTimes> times;
    times.reserve(events.size());
    for (const auto& e : events) times.push_back({e.start.utc, e.end.utc});
    const TimePoint now = support::now();
    auto next = next_title_change(times, now);
    if (!next) return std::nullopt;
    // Greater than zero, since next_title_change returns instants strictly after the now it is
    // given.
    return std::chrono::duration<double>(*next - now).count();
}

}  // namespace

std::string_view phase_text(TitlePhase phase) {
    switch (phase) {
        case TitlePhase::Imminent:
            return "imminent";
        case TitlePhase::Started:
            return "started";
        case TitlePhase::Error:
            return "error";
        case TitlePhase::Normal:
            break;
    }
    return "normal";
}

StatusText status_text(const std::vector<Event>& events, const std::optional<std::string>& error) {
    StatusText s;
    // An error matters here only when there are no meetings; otherwise the texts follow the
    // meetings and s.error stays unset. This branch also leaves seconds_to_change unset, as the
    // clock alone does not alter a failure's text.
    if (error && events.empty()) {
        s.phase = TitlePhase::Error;
        s.text = s.short_text = "\u26a0";
        s.title = " " + s.text;
        s.tooltip_title = "Quorvel";
        s.tooltip_text = *error;
        s.day_lines = {*error};
        s.error = error;
        return s;
    }
    // Filled before the return for no meeting, because a day without a coming meeting still has
    // its lines, and a meeting in progress still has an end to wait for.
    s.seconds_to_change = seconds_to_change(events);
    s.day_lines = rest_of_today(events);
    // The pointer leads into events, so it is good for this call; the result keeps a copy of the
    // meeting.
    auto [meeting, phase] = title_meeting(events);
    s.phase = phase;
    if (!meeting) {
        s.tooltip_title = "Quorvel";
        return s;
    }
    s.meeting = *meeting;
    const std::string shown = calendar_data::shown_title(*meeting);
    // A title of 23 characters becomes 21 and the ellipsis, which makes 22.
    s.summary = support::utf8_length(shown) > TITLE_CHARS
                    ? support::utf8_take(shown, TITLE_CHARS - 1) + "\u2026"
                    : shown;
    // alerting() reads s.phase, so the phase has to be set by now.
    const std::string mark = s.alerting() ? "\u25cf " : "";
    switch (phase) {
        case TitlePhase::Started:
            s.countdown = "started";
            s.color = theme::LIVE_DOT;
            s.icon = {platform::IconFace::Kind::Started, ""};
            break;
        case TitlePhase::Imminent:
            s.countdown = calendar_data::countdown(meeting->start, true);
            s.color = theme::ALERT_TEXT;
            s.icon = {platform::IconFace::Kind::Countdown, icon_countdown(meeting->start)};
            break;
        default:
            s.countdown = calendar_data::countdown(meeting->start, false);
            s.icon = {platform::IconFace::Kind::Countdown, icon_countdown(meeting->start)};
            break;
    }
    s.text = mark + s.summary + " \u00b7 " + s.countdown;
    s.short_text = mark + s.countdown;
    s.title = "  " + s.text;
    // Cut from the full title, not from the summary, so the tooltip can show what the status title
    // had to drop.
    s.tooltip_title = support::utf8_take(shown, TOOLTIP_TITLE_CHARS) + " \u00b7 " + s.countdown;
    s.tooltip_text = calendar_data::time_range(meeting->start, meeting->end);
    if (!meeting->calendar_name.empty()) s.tooltip_text += " \u00b7 " + meeting->calendar_name;
    return s;
}

void show_status(platform::StatusItem& item, const StatusText& status) {
    item.set_icon_face(status.icon);
    item.set_tooltip(status.tooltip_title, status.tooltip_text);
    if (status.color)
        item.set_attributed_title(status.title, *status.color);
    else
        item.set_title(status.title);
}

std::optional<TimePoint> next_title_change(const std::vector<MeetingTimes>& meetings, TimePoint now,
                                           bool seconds) {
    // Rounded to whole microseconds so that the comparisons below are exact integer ones.
    auto micros = [](double seconds) { return Micros(std::llround(seconds * 1e6)); };
    const Micros lead = micros(ALERT_LEAD), hold = micros(ALERT_HOLD);
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        // Keeps the earliest instant strictly after now; candidates already past, or equal to now,
        // fall away, so the callers below need not check.
        if (t > now && (!next || t < *next)) next = t;
    };
    const MeetingTimes* started = nullptr;
    const MeetingTimes* upcoming = nullptr;
    for (const auto& m : meetings) {
        // The lead and the start take effect at their exact instant and need no extra microsecond.
        // The hold includes its last instant, so its phase ends one microsecond after.
        consider(m.start - lead);
        consider(m.start);
        consider(m.start + hold + JUST_AFTER);
        consider(m.end);
        if (m.start <= now && now - m.start <= hold) started = &m;
        if (m.start > now && (!upcoming || m.start < upcoming->start)) upcoming = &m;
    }
    // A started meeting's texts stay as they are until its phase ends.
    if (started || !upcoming) return next;
    // From here on the one meeting that counts down matters; the phase boundaries of all the
    // others have been considered above.
    const Micros left = upcoming->start - now;
    const long long whole = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    const TimePoint start = upcoming->start;
    if (left <= lead) {
        // With 12.4 seconds left, whole is 12 and the candidate lies 0.4 seconds ahead, plus the
        // microsecond after which 11 is shown. In the last second whole is 0, and the start
        // itself, considered above, is the next change.
        if (seconds && whole > 0) consider(start - std::chrono::seconds(whole) + JUST_AFTER);
        return next;
    }
    // With 754 seconds left, whole / 60 is 12, so the candidate is just after 720 seconds before
    // the start, 34 seconds from now, when 12 minutes turn to 11.
    consider(start - std::chrono::minutes(whole / 60) + JUST_AFTER);
    // The icon turns to seconds once the whole seconds fall to its limit. With a limit of 300 that
    // is just after 301 seconds before the start, a second ahead of the title's own phase.
    if (whole > ICON_SECONDS_FROM)
        consider(start - std::chrono::seconds(ICON_SECONDS_FROM + 1) + JUST_AFTER);
    return next;
}

}  // namespace quorvel::app
