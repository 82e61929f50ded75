/*
 * Works out the user's home and the application's settings folder from the environment, and
 * creates that folder on request.
 */
#include "support/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "support/error.h"

namespace quorvel::support {

namespace fs = std::filesystem;

fs::path home_dir() {
    // An empty HOME counts as unset; the user database comes next, then the root folder.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

fs::path app_support_dir() {
#ifdef __APPLE__
    return home_dir() / "Library" / "Application Support" / "Quorvel";
#else
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules ignore a relative value.
    if (xdg && *xdg && xdg[0] == '/') return fs::path(xdg) / "Quorvel";
    return home_dir() / ".config" / "Quorvel";
#endif
}

fs::path ensure_app_support_dir() {
    fs::path dir = app_support_dir();
    std::error_code ec;
    // A folder that already exists is no error, so repeated calls are fine.
    fs::create_directories(dir, ec);
    if (ec) throw IOError("cannot create " + dir.string() + ": " + ec.message());
    return dir;
}

}  // namespace quorvel::support
