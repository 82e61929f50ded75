/*
 * Puts a meeting's times, title and status into words for a screen reader. The row and card texts
 * are a lead followed by spoken_status, which measures against the clock at the moment of the
 * call, so the same event can read differently a minute later.
 */
#include "calendar_data/time_texts.h"
#include "support/clock.h"
#include "support/instant.h"
#include "views/views.h"

namespace quorvel::views {

using calendar_data::EventStatus;

namespace {

// Signed: negative once t has passed. The cast drops fractions towards zero.
long long seconds_to(support::TimePoint t) {
    return std::chrono::duration_cast<std::chrono::seconds>(t - support::now()).count();
}

std::string plural(long long n, const char* unit) {
    return std::to_string(n) + " " + unit + (n == 1 ? "" : "s");
}

}  // namespace

// Whole minutes, as the row's own "24m" counts them: a reader hears a new value once a
// minute, never each second.
std::string spoken_duration(long long seconds) {
    // Also catches zero and negative values, such as an end that passes before the status is
    // updated.
    if (seconds < 60) return "under a minute";
    long long h = seconds / 3600, m = seconds % 3600 / 60;
    if (h == 0) return plural(m, "minute");
    // Leftover seconds are dropped and zero minutes are not spoken: 5400 gives "1 hour 30
    // minutes", 3659 just "1 hour".
    return m == 0 ? plural(h, "hour") : plural(h, "hour") + " " + plural(m, "minute");
}

std::string spoken_status(const Event& e) {
    switch (e.status) {
        case EventStatus::Past:
            // The start lies behind the clock, so the sign is turned to get the elapsed time.
            return "started " + spoken_duration(-seconds_to(e.start.utc)) + " ago";
        case EventStatus::Now:
            return spoken_duration(seconds_to(e.end.utc)) + " left";
        case EventStatus::Upcoming:
            break;
    }
    return "in " + spoken_duration(seconds_to(e.start.utc));
}

std::string spoken_row_lead(const Event& e, const std::string& badge) {
    std::string out = support::format_local_hm(e.start.utc) + " to " +
                      support::format_local_hm(e.end.utc) + ", " + calendar_data::shown_title(e);
    if (!e.calendar_name.empty()) out += ", " + e.calendar_name;
    if (!badge.empty()) out += ", " + badge;
    return out;
}

std::string spoken_row(const Event& e, const std::string& badge) {
    return spoken_row_lead(e, badge) + ", " + spoken_status(e);
}

std::string spoken_card_lead(const Event& e) {
    const char* kicker = e.status == EventStatus::Now ? "Happening now: " : "Up next: ";
    return kicker + calendar_data::shown_title(e);
}

std::string spoken_card(const Event& e) {
    return spoken_card_lead(e) + ", " + spoken_status(e);
}

}  // namespace quorvel::views
