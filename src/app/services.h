#pragma once
#include <optional>
#include <string>

namespace quorvel::app {

// The small desktop services the actions and the start-up use, through the installed
// platform backend. Main thread.
void install_edit_menu();
void open_setup_guide();
// Opens a meeting link: only http and https links, since a feed can put any text there.
void open_url(const std::optional<std::string>& url);
void copy_to_clipboard(const std::optional<std::string>& text);
void alert(const std::string& title, const std::string& message);
// The entered text, trimmed, after "Save"; none after "Cancel".
std::optional<std::string> prompt(const std::string& title, const std::string& message,
                                  const std::string& default_text = "");
// False on any failure.
bool is_login_item();
// Raises when the desktop refuses.
void set_login_item(bool enabled);
// Whether the login item would start this uninstalled build; false on any failure.
bool login_item_is_build();

}  // namespace quorvel::app
