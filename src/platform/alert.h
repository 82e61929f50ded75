#pragma once
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform {

// A modal question: message, informative text, buttons in order, and optionally a one-line
// text field (the accessory) that starts with the given text and takes the keyboard.
struct Alert {
    std::string message_text;
    std::string informative_text;
    std::vector<std::string> buttons;
    std::optional<std::string> accessory_text;
};

// Which button ended the alert (FIRST_BUTTON for the first, then +1 each), and the field's text.
struct AlertResponse {
    static constexpr int FIRST_BUTTON = 1000;
    int button = FIRST_BUTTON;
    std::string text;
};

}  // namespace quorvel::platform
