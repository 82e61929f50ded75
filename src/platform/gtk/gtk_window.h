#pragma once
#include <memory>
#include <string>

#include "platform/view.h"

namespace quorvel::platform::gtk {

// True when a display can be opened (GTK initialised successfully).
bool display_available();

// Shows the view tree in a plain window of its size: drawn with the shared painter, pointer
// and keys routed to the views, a real GTK entry over every editable text field. Runs until
// the window is closed; returns the exit status.
int show_in_window(std::shared_ptr<View> root, const std::string& title);

}  // namespace quorvel::platform::gtk
