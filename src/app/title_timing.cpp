#include "app/title_timing.h"

#include <chrono>
#include <cmath>

#include "app/constants.h"

namespace quorvel::app {

using support::Micros;
using support::TimePoint;

namespace {

Micros micros(double seconds) {
    return Micros(std::llround(seconds * 1e6));
}

// Countdowns count whole seconds, the fraction dropped: the text for d seconds holds while at
// least d remain, and turns one microsecond later.
constexpr Micros JUST_AFTER{1};
// The icon counts seconds from this many whole seconds, a second before the title does.
constexpr long long ICON_SECONDS_FROM = 300;

}  // namespace

std::optional<TimePoint> next_title_change(const std::vector<MeetingTimes>& meetings,
                                           TimePoint now) {
    const Micros lead = micros(ALERT_LEAD), hold = micros(ALERT_HOLD);
    std::optional<TimePoint> next;
    auto consider = [&](TimePoint t) {
        if (t > now && (!next || t < *next)) next = t;
    };
    const MeetingTimes* started = nullptr;
    const MeetingTimes* upcoming = nullptr;
    for (const auto& m : meetings) {
        consider(m.start - lead);
        consider(m.start);
        consider(m.start + hold + JUST_AFTER);
        consider(m.end);
        if (m.start <= now && now - m.start <= hold) started = &m;
        if (m.start > now && (!upcoming || m.start < upcoming->start)) upcoming = &m;
    }
    // A started meeting's title stays as it is until its phase ends.
    if (started || !upcoming) return next;
    const Micros left = upcoming->start - now;
    const long long whole = std::chrono::duration_cast<std::chrono::seconds>(left).count();
    const TimePoint start = upcoming->start;
    if (left <= lead) {
        if (whole > 0) consider(start - std::chrono::seconds(whole) + JUST_AFTER);
        return next;
    }
    consider(start - std::chrono::minutes(whole / 60) + JUST_AFTER);
    if (whole > ICON_SECONDS_FROM)
        consider(start - std::chrono::seconds(ICON_SECONDS_FROM + 1) + JUST_AFTER);
    return next;
}

}  // namespace quorvel::app
