#pragma once
#include <optional>
#include <string>
#include <vector>

#include "calendar_data/event.h"

namespace quorvel::calendar_data {

// The status title's alert phases around a start, in seconds: "imminent" before it, "started"
// after it. Here rather than in the app: `quorvel join` chooses the meeting as the title does.
inline constexpr double ALERT_LEAD = 300;
inline constexpr double ALERT_HOLD = 300;

// The time texts. Each reads the clock (support::now()) when called; dates and
// clock times use the process's local zone (TZ).
std::string countdown(const Instant& dt, bool with_seconds = true);
std::string relative(const Instant& dt);
std::string elapsed(const Instant& dt);
std::string status_label(const Event& event);
double progress(const Event& event);
bool is_today(const Event& event);
// The earliest meeting that starts on tomorrow's local date (first in the list among equals).
std::optional<Event> first_tomorrow(const std::vector<Event>& events);
// The meeting the status title names as "started": the latest start between ALERT_HOLD
// seconds ago and now, both inclusive (first in the list among equals); null when none.
const Event* just_started(const std::vector<Event>& events);
// "09:30 – 10:15" (en dash) in local clock time.
std::string time_range(const Instant& start, const Instant& end);

// The title as views, the bar and the agenda show it: the summary cleaned as every text from
// outside is shown (support::terminal_line: one line, no controls or directional overrides),
// without the blanks around it (the summary itself, like the id and the duplicate check,
// keeps them as written).
std::string shown_title(const Event& e);

}  // namespace quorvel::calendar_data
