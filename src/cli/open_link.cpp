/*
 * Passes a link to the desktop opener when the whole text is an http or https address, and
 * otherwise silently does nothing.
 */
#include "cli/open_link.h"

#include "support/pattern.h"
#include "support/process.h"

namespace quorvel::cli {

bool is_web_link(const std::string& link) {
    static const support::Pattern web(R"(https?://\S+)",
                                      support::Pattern::CASELESS | support::Pattern::WHOLE);
    return !link.empty() && web.matches(link);
}

void open_web_link(const std::string& link) {
    if (is_web_link(link)) support::open_with_desktop(link);
}

}  // namespace quorvel::cli
