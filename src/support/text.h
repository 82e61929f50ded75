#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvel::support {

// UTF-8 text helpers. Every count is in code points, never bytes.
size_t utf8_length(std::string_view s);
// The first n code points.
std::string utf8_take(std::string_view s, size_t n);
// Removes leading and trailing white space (ASCII and Unicode spaces).
std::string trim(std::string_view s);
bool is_blank(std::string_view s);
// Replaces every invalid UTF-8 sequence by U+FFFD.
std::string sanitize_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);
// The cleaning of every text from outside (a file, a feed, a server) before a terminal, a
// bar line, a log or the screen. One line: control characters (C0, DEL, C1; line breaks and
// tabs too) and the line and paragraph separators U+2028 and U+2029 become spaces,
// directional and zero-width characters are dropped and invalid UTF-8 becomes U+FFFD, so
// text from a feed can neither drive the terminal, split a line nor reorder or hide what is
// shown.
std::string terminal_line(std::string_view s);
// The same, but each line feed stays: for messages of several lines that are ours, whose
// quoted parts are single lines already.
std::string terminal_lines(std::string_view s);
std::string to_lower_ascii(std::string_view s);
// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

}  // namespace quorvel::support
