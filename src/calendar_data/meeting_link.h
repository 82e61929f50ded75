#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::calendar_data {

// The meeting link in a text: the leftmost link of one of the five first services (Google
// Meet, Teams, Zoom, Webex, Lync); only when there is none, the leftmost link of the others
// (Jitsi, Whereby, GoTo Meeting, Amazon Chime, Slack huddles, Zoom for Government, Teams for
// personal accounts, Skype, BlueJeans, Zoho Meeting) or of an extra host. Searched anywhere,
// without regard to case (PCRE2, UTF + UCP), after unwrapping Outlook's Safe Links, Google's
// redirects and Proofpoint's URL Defense; a sentence mark that follows the link in prose is not
// part of it. A text in HTML is read as html_text gives it.
std::optional<std::string> find_meeting_link(std::string_view text);
// True when the text holds a meeting link.
bool has_meeting_link(std::string_view text);

// What a reader sees of an HTML text: its text without the tags, the address of each link
// (href) where the link stands, character references decoded.
std::string html_text(std::string_view html);
// True when the text holds HTML element tags, as some writers put into DESCRIPTION.
bool looks_like_html(std::string_view text);

// The address a Safe Links, Google redirect or URL Defense address leads to (a wrapper of a wrapper
// too); any other text as it is.
std::string unwrap_link(std::string_view url);

// Host names of an organisation's own meeting service (the host, or any host under it), found
// as the later services are, by every reader in this process from now on. Names that are not
// plain host names are left out.
void set_extra_link_hosts(const std::vector<std::string>& hosts);

}  // namespace quorvel::calendar_data
