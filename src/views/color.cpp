#include "views/views.h"

namespace quorvel::views {

Color calendar_color(const std::optional<std::string>& hex_or_none) {
    if (!hex_or_none || hex_or_none->empty()) return theme::ACCENT;
    // A hand-edited calendar list may hold any text here; one unreadable colour must not
    // take the whole popover down with it.
    try {
        return theme::hexc(*hex_or_none);
    } catch (const theme::ColorError&) {
        return theme::ACCENT;
    }
}

}  // namespace quorvel::views
