// The lines `quorvel bar` prints, one builder a panel format.
#pragma once

#include <string>

#include "app/status_text.h"

namespace quorvel::cli {

enum class BarFormat { Plain, Waybar, Polybar, Genmon, I3blocks, Json };

// The formats `--format` accepts, in the order the help lists them (and of BarFormat).
inline constexpr const char* BAR_FORMATS[] = {"plain",  "waybar",   "polybar",
                                              "genmon", "i3blocks", "json"};

// The format of one of the names above; Plain for any other.
BarFormat bar_format_named(const std::string& name);

// What the bar prints for the status texts (no trailing newline; genmon's may span lines).
// Every text that came from a feed is made inert for the format's reader.
std::string bar_line(const app::StatusText& status, BarFormat format);

// What must differ for a running bar to print again: the line itself, except that json's
// seconds move on every tick and alone are no change.
std::string bar_change_key(const app::StatusText& status, BarFormat format);

}  // namespace quorvel::cli
