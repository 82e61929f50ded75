#pragma once
// What the command line tells someone who has not added a calendar yet.
#include "views/state.h"

namespace quorvel::cli {

inline constexpr const char* NO_CALENDARS_HINT =
    "No calendars yet: add one with `quorvel calendars add URL` (see `quorvel calendars --help`)";

// An empty list that was read, not one that could not be (that is the refresh's error).
inline bool has_no_calendars(const views::State& state) {
    return state.calendars.empty() && !state.calendars_error;
}

}  // namespace quorvel::cli
