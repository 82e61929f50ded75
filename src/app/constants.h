#pragma once

#include "calendar_data/time_texts.h"

namespace quorvel::app {

// Tuning constants of the application core, in seconds.
inline constexpr double TICK_SECS = 30;      // refresh loop's sleep between ticks
inline constexpr double RETRY_SECS = 60;     // fetch interval after a failed refresh
inline constexpr double NEAR_SECS = 120;     // fetch interval while a meeting starts soon
inline constexpr double NEAR_WINDOW = 1800;  // how far ahead a start counts as soon
inline constexpr double IDLE_SECS = 900;     // fetch interval otherwise
inline constexpr double STALE_SECS = 60;     // opening the popover refreshes an older sync
// The title's alert phases ("imminent" before a start, "started" after it).
using calendar_data::ALERT_HOLD;
using calendar_data::ALERT_LEAD;

inline constexpr const char* APP_NAME = "Quorvel";
inline constexpr const char* APP_PATH = "/Applications/Quorvel.app";

}  // namespace quorvel::app
