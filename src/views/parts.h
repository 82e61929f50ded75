#pragma once
// Pieces that more than one body shares.
#include <functional>
#include <string>

#include "platform/text_field.h"
#include "platform/view.h"
#include "views/callbacks.h"

namespace quorvel::views {

// The back button at (12, 0, 26, 26), calling go_settings, and the view's title beside it.
void title_bar(platform::View& body, const std::string& text, const Callbacks& callbacks);

// Keeps a label's text on the clock: `text` says what it shows now. A label in a fixed box
// keeps its frame; one sized to its text is given `refit` with the new text's size, which
// places it (and what stands by it) as a new build would.
void follow_text(platform::TextField& label, std::function<std::string()> text,
                 std::function<void(platform::Size)> refit = {});

}  // namespace quorvel::views
