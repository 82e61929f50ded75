#pragma once
#include <string>

#include "platform/clipboard.h"

namespace quorvel::platform::gtk {

// The desktop's clipboard (the one Ctrl+C and Ctrl+V use), plain text. Main thread.
class DesktopClipboard : public Clipboard {
  public:
    void set_string(const std::string& text) override;
    // Waits for the clipboard's owner to answer; empty when it holds no text.
    std::string string() const override;
};

}  // namespace quorvel::platform::gtk
