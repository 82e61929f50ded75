#pragma once
// Pieces that more than one body shares.
#include <string>

#include "platform/view.h"
#include "views/callbacks.h"

namespace quorvel::views {

// The back button at (12, 0, 26, 26), calling go_settings, and the view's title beside it.
void title_bar(platform::View& body, const std::string& text, const Callbacks& callbacks);

}  // namespace quorvel::views
