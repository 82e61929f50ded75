#include "app/resources.h"

#include <cstdlib>

namespace quorvel::app {

namespace fs = std::filesystem;

fs::path resources_dir() {
    if (const char* env = std::getenv("QUORVEL_RESOURCES"); env && *env) return env;
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    fs::path dir = ec ? fs::current_path() : exe.parent_path();
    // A bundle-like install keeps them in ../share/quorvel; a build tree beside the program.
    for (fs::path candidate : {dir / "resources", dir.parent_path() / "share" / "quorvel"})
        if (fs::is_directory(candidate, ec)) return candidate;
    return dir / "resources";
}

}  // namespace quorvel::app
