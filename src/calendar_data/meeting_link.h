#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::calendar_data {

// The meeting-link pattern (Google Meet, Teams, Zoom, Webex, Lync), searched
// anywhere in a text without regard to case (PCRE2, UTF + UCP). The leftmost match, whole.
std::optional<std::string> find_meeting_link(std::string_view text);
// True when the pattern matches anywhere in the text.
bool has_meeting_link(std::string_view text);

}  // namespace quorvel::calendar_data
