#pragma once
#include <string>

namespace quorvel::cli {

// True for an address the desktop's opener may be given: http or https, one word. A feed can
// put any text where a meeting's link goes.
bool is_web_link(const std::string& link);
// Opens a web address with the desktop's opener (xdg-open, or the configured one), detached.
// Anything else is not opened.
void open_web_link(const std::string& link);

}  // namespace quorvel::cli
