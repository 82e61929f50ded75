// The lines `quorvel bar` prints, one builder a panel format.
#pragma once

#include <string>

#include "app/app_delegate.h"
#include "platform/status_item.h"

namespace quorvel::cli {

// The formats `--format` accepts, in the order the help lists them.
inline constexpr const char* BAR_FORMATS[] = {"plain",  "waybar",   "polybar",
                                              "genmon", "i3blocks", "json"};

// What the bar prints for the title as it stands (no trailing newline; genmon's may span
// lines). Every text that came from a feed is made inert for the format's reader.
std::string bar_line(const app::AppDelegate& d, const platform::StatusItem& item,
                     const std::string& format);

// What must differ for a running bar to print again: the line itself, except that json's
// seconds move on every tick and alone are no change.
std::string bar_change_key(const app::AppDelegate& d, const platform::StatusItem& item,
                           const std::string& format);

}  // namespace quorvel::cli
