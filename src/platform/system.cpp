#include "platform/system.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "support/error.h"
#include "support/files.h"
#include "support/paths.h"
#include "support/settings.h"

namespace quorvel::platform {

namespace fs = std::filesystem;

support::ProcessResult System::run(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout) {
    return support::run_program(argv, timeout);
}

void DesktopSystem::open(const std::string& target) {
    support::spawn_detached({support::settings().open, target});
}

fs::path DesktopSystem::autostart_file() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    fs::path config = xdg && *xdg == '/' ? fs::path(xdg) : support::home_dir() / ".config";
    return config / "autostart" / "quorvel.desktop";
}

bool DesktopSystem::isLoginItem() {
    auto text = support::read_file(autostart_file());
    if (!text) return false;
    // A desktop may switch an entry off without deleting it.
    return text->find("\nHidden=true") == std::string::npos &&
           text->find("\nX-GNOME-Autostart-enabled=false") == std::string::npos;
}

void DesktopSystem::setLoginItem(bool enabled) {
    fs::path file = autostart_file();
    if (!enabled) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) throw support::IOError("cannot remove " + file.string() + ": " + ec.message());
        return;
    }
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw support::IOError("cannot find the program's own path: " + ec.message());
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        throw support::IOError("cannot create " + file.parent_path().string() + ": " +
                               ec.message());
    // Exec quotes the path as the desktop-entry rules ask, so spaces and quotes survive.
    std::string quoted = "\"";
    for (char c : exe.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += "\"";
    std::string entry =
        "[Desktop Entry]\nType=Application\nName=Quorvel\nComment=Your coming meeting in the "
        "status bar\n"
        "Exec=" +
        quoted + "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    support::atomic_replace(file, entry);
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    ec);
}

}  // namespace quorvel::platform
