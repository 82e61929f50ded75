#pragma once
#include <filesystem>

namespace quorvel::app {

// The resources folder: menubar icons and the setup guide.
std::filesystem::path resources_dir();

}  // namespace quorvel::app
