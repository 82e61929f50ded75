#pragma once
// When what the status item shows changes with the clock alone, so that the refresh loop can
// sleep until then instead of looking every tick.
#include <optional>
#include <vector>

#include "support/clock.h"

namespace quorvel::app {

struct MeetingTimes {
    support::TimePoint start, end;
};

// The first instant after now at which the status item may read differently for these
// meetings: the title's countdown turning a minute (a second in the last five minutes), a
// phase beginning or ending, a meeting starting or ending (the statuses and the item's menu
// follow those). None when only new meetings could change it.
std::optional<support::TimePoint> next_title_change(const std::vector<MeetingTimes>& meetings,
                                                    support::TimePoint now);

}  // namespace quorvel::app
