#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::support {

// Decodes each %XX; the bytes are read as UTF-8 (invalid ones become U+FFFD). "+" stays "+".
std::string percent_decode(std::string_view s);
// Percent-encodes everything but unreserved characters (RFC 3986).
std::string percent_encode(std::string_view s);
// application/x-www-form-urlencoded body or query from ordered pairs.
std::string form_encode(const std::vector<std::pair<std::string, std::string>>& pairs);

// The text with the password of every address in it ("https://alice:S3cret@host/…") shown as
// "alice:•••@": for what people read, on screen and in logs, never for what is stored.
std::string hide_passwords(std::string_view text);

// The parts of an absolute URL, through libcurl's URL API. Nullopt when it does not parse.
struct UrlParts {
    std::string scheme;       // lower case
    std::string host;         // lower case, without brackets for IPv6
    std::optional<int> port;  // only when the URL gives one
    std::string user, password;
    std::string path, query, fragment;
};
std::optional<UrlParts> parse_url(std::string_view url);

}  // namespace quorvel::support
