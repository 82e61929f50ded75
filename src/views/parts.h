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

// Keeps a label's text on the clock: `text` says what it shows now. A label sized to its text
// (`fitted`) takes only a text of the same size in place; one of another size asks for a
// rebuild, as its neighbours stand by its width.
void follow_text(platform::TextField& label, std::function<std::string()> text, bool fitted);

}  // namespace quorvel::views
