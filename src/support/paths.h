#pragma once
#include <filesystem>

namespace quorvel::support {

std::filesystem::path home_dir();
// ~/Library/Application Support/Quorvel on macOS; $XDG_CONFIG_HOME/Quorvel (default
// ~/.config/Quorvel) elsewhere. Read from the environment at every call.
std::filesystem::path app_support_dir();
// The same folder, created with its parents when missing (raises IOError when it cannot be).
std::filesystem::path ensure_app_support_dir();

}  // namespace quorvel::support
