#include "calendar_data/meeting_link.h"

#include "support/pattern.h"

namespace quorvel::calendar_data {

namespace {

// Hosts as the services write them in meeting links; Zoom and Webex meet under any
// sub-host of their domain (us02web.zoom.us, acme.webex.com), never the bare domain.
constexpr const char* PATTERN =
    R"(https?://(?:meet\.google\.com|teams\.microsoft\.com|[\p{L}\p{N}_.\-]+\.zoom\.us)"
    R"(|[\p{L}\p{N}_.\-]+\.webex\.com|meet\.lync\.com)/[^\s<>"']+)";

const support::Pattern& pattern() {
    static const support::Pattern compiled(PATTERN, support::Pattern::CASELESS);
    return compiled;
}

}  // namespace

std::optional<std::string> find_meeting_link(std::string_view text) {
    auto m = pattern().search(text);
    if (!m) return std::nullopt;
    return std::string((*m)[0]);
}

bool has_meeting_link(std::string_view text) {
    return find_meeting_link(text).has_value();
}

}  // namespace quorvel::calendar_data
