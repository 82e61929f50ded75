/*
 * Turns event times into short texts and picks events by time, measured against the clock at each
 * call. Spans are cut to whole seconds and split into hours and minutes; countdown and elapsed do
 * this, and relative and status_label add words to their results. Day questions compare local
 * dates, not spans of 24 hours.
 */
#include "calendar_data/time_texts.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "support/clock.h"
#include "support/text.h"

namespace quorvel::calendar_data {

using namespace std::chrono;

namespace {

// Whole seconds from a to b, any fraction dropped toward zero.
long long whole_seconds(TimePoint a, TimePoint b) {
    return duration_cast<seconds>(b - a).count();  // duration_cast truncates toward zero
}

std::string two(long long n) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02lld", n);
    return buf;
}

}  // namespace

std::string countdown(const Instant& dt, bool with_seconds) {
    long long diff = whole_seconds(support::now(), dt.utc);
    // Less than a second ahead already truncates to 0 and reads "now", as does any past time.
    if (diff <= 0) return "now";
    // 3725 s gives h 1, m 2, s 5 and reads "1h 02m"; 125 s reads "2m 05s", or "2m" without
    // seconds.
    long long h = diff / 3600, m = diff % 3600 / 60, s = diff % 60;
    if (h >= 1) return std::to_string(h) + "h " + two(m) + "m";
    if (with_seconds) return std::to_string(m) + "m " + two(s) + "s";
    return std::to_string(m) + "m";
}

std::string relative(const Instant& dt) {
    return "in " + countdown(dt, false);
}

std::string elapsed(const Instant& dt) {
    // A time still ahead gives a negative span, held at 0 so that it reads "0m".
    long long diff = std::max(0LL, whole_seconds(dt.utc, support::now()));
    long long h = diff / 3600, m = diff % 3600 / 60;
    if (h >= 1) return m == 0 ? std::to_string(h) + "h" : std::to_string(h) + "h " + two(m) + "m";
    return std::to_string(m) + "m";
}

std::string status_label(const Event& event) {
    if (event.status == EventStatus::Past) return elapsed(event.start) + " ago";
    if (event.status == EventStatus::Now) return countdown(event.end, false) + " left";
    return relative(event.start);
}

double progress(const Event& event) {
    double length = duration<double>(event.end.utc - event.start.utc).count();
    // An event of no length counts as done, which also keeps the division below from dividing by
    // zero.
    if (length <= 0) return 1.0;
    double done = duration<double>(support::now() - event.start.utc).count();
    return std::clamp(done / length, 0.0, 1.0);
}

bool is_today(const Event& event) {
    return support::local_date(event.start.utc) == support::local_date(support::now());
}

std::optional<Event> first_tomorrow(const std::vector<Event>& events) {
    // Adding the day through sys_days carries over month and year ends: 31 January gives 1
    // February.
    year_month_day tomorrow{sys_days(support::local_date(support::now())) + days(1)};
    const Event* best = nullptr;
    for (const auto& e : events) {
        if (support::local_date(e.start.utc) != tomorrow) continue;
        if (!best || e.start.utc < best->start.utc) best = &e;
    }
    if (!best) return std::nullopt;
    return *best;
}

const Event* just_started(const std::vector<Event>& events) {
    double now = support::now_seconds();
    const Event* found = nullptr;
    for (const auto& e : events) {
        double since = now - support::to_seconds(e.start.utc);
        if (since >= 0 && since <= ALERT_HOLD && (!found || e.start.utc > found->start.utc))
            found = &e;
    }
    // Points into the caller's vector, so it holds only while that vector lives and is not
    // reallocated.
    return found;
}

std::string time_range(const Instant& start, const Instant& end) {
    return support::format_local_hm(start.utc) + " \u2013 " + support::format_local_hm(end.utc);
}

std::string shown_title(const Event& e) {
    return support::trim(support::terminal_line(e.summary));
}

}  // namespace quorvel::calendar_data
