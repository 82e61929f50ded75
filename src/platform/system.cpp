/*
 * Keeps the login item as a desktop entry in the user's autostart directory, and hands links and
 * program runs to the support library. That file is the only state: the query reads it anew, and
 * enabling writes it whole. To enable, the running program's path is resolved, a source entry is
 * chosen, and its main group is rewritten with a fitting Exec before the file is replaced.
 */
#include "platform/system.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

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
    support::open_with_desktop(target);
}

fs::path DesktopSystem::autostart_file() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // An empty or relative XDG_CONFIG_HOME counts as unset, so the entry never lands relative to
    // the working directory.
    fs::path config = xdg && *xdg == '/' ? fs::path(xdg) : support::home_dir() / ".config";
    return config / "autostart" / "quorvel.desktop";
}

// The newline in each search string ties the key to the start of a line, so a commented
// "#Hidden=true" does not count.
bool DesktopSystem::is_login_item() {
    auto text = support::read_file(autostart_file());
    if (!text) return false;
    // A desktop may switch an entry off without deleting it.
    return text->find("\nHidden=true") == std::string::npos &&
           text->find("\nX-GNOME-Autostart-enabled=false") == std::string::npos;
}

namespace {

fs::path running_program() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw support::IOError("cannot find the program's own path: " + ec.message());
    return exe;
}

// Exec quotes a path as the desktop-entry rules ask, so spaces and quotes survive.
std::string exec_quoted(const std::string& path) {
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

// The first `quorvel` that the search path finds, as a shell would.
std::optional<fs::path> on_path(const std::string& path_env) {
    size_t start = 0;
    // An end of string closes the last directory: for "/usr/bin:/bin" (size 13) start goes 0, 9,
    // then 14, which ends the loop.
    while (start <= path_env.size()) {
        size_t end = path_env.find(':', start);
        if (end == std::string::npos) end = path_env.size();
        std::string dir = path_env.substr(start, end - start);
        start = end + 1;
        if (dir.empty() || dir[0] != '/') continue;  // never a relative directory
        fs::path candidate = fs::path(dir) / "quorvel";
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

// The entry's main group with Exec replaced and the autostart switch on; other groups and
// keys stay as installed.
std::string with_exec(const std::string& entry, const std::string& exec) {
    std::string out;
    bool in_main = false, wrote_exec = false;
    // Runs at every group header and once at the end of the text, while in_main still describes
    // the group being left. It supplies an Exec if the group had none.
    auto close_main = [&] {
        if (in_main && !wrote_exec) out += "Exec=" + exec + "\n";
        if (in_main) out += "X-GNOME-Autostart-enabled=true\n";
        wrote_exec = wrote_exec || in_main;
        in_main = false;
    };
    size_t start = 0;
    while (start < entry.size()) {
        size_t nl = entry.find('\n', start);
        std::string line =
            entry.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
        start = nl == std::string::npos ? entry.size() : nl + 1;
        if (!line.empty() && line[0] == '[') {
            close_main();
            in_main = line == "[Desktop Entry]";
        } else if (in_main && (line.rfind("Exec=", 0) == 0 || line.rfind("TryExec=", 0) == 0)) {
            // The first Exec line is replaced in place and later ones are dropped. TryExec goes
            // too: a desktop ignores an entry whose TryExec program it cannot find, and the old
            // value need not match the new Exec.
            if (line[0] == 'E' && !wrote_exec) out += "Exec=" + exec + "\n";
            wrote_exec = wrote_exec || line[0] == 'E';
            continue;
        } else if (in_main && (line.rfind("Hidden=", 0) == 0 ||
                               line.rfind("X-GNOME-Autostart-enabled=", 0) == 0)) {
            // Old switches are dropped, or a copied Hidden=true would leave the new entry disabled
            // and is_login_item false.
            continue;
        }
        out += line + "\n";
    }
    close_main();
    return out;
}

}  // namespace

fs::path DesktopSystem::installed_entry(const fs::path& program) {
    // For /usr/bin/quorvel this gives a path under /usr/share/applications; nothing here checks
    // that the file exists.
    return program.parent_path().parent_path() / "share" / "applications" / DESKTOP_FILE;
}

std::string DesktopSystem::autostart_entry(const fs::path& program, const std::string& path_env) {
    std::error_code ec;
    std::string exec = exec_quoted(program.string());
    // Compares the files themselves, not their paths, so a link on the search path that leads to
    // this program also allows the short name. An error counts as no match and keeps the quoted
    // absolute path.
    if (auto found = on_path(path_env); found && fs::equivalent(*found, program, ec))
        exec = "quorvel";
    // An install has its entry under share/; a build tree keeps a copy beside the program.
    for (const fs::path& source :
         {installed_entry(program), program.parent_path() / DESKTOP_FILE}) {
        auto text = support::read_file(source);
        // A source that is unreadable or does not begin with the main group's header is passed
        // over for the next one.
        if (text && text->rfind("[Desktop Entry]", 0) == 0) return with_exec(*text, exec);
    }
    // This fallback has no Exec line; with_exec appends it at the end of the group.
    return with_exec(
        "[Desktop Entry]\nType=Application\nName=Quorvel\nComment=Your coming meeting in the "
        "status bar\nTerminal=false\n",
        exec);
}

bool DesktopSystem::login_item_is_build() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    // If the program's own path cannot be read, the answer is false, where running_program would
    // throw.
    return !ec && !fs::is_regular_file(installed_entry(exe), ec);
}

void DesktopSystem::set_login_item(bool enabled) {
    fs::path file = autostart_file();
    if (!enabled) {
        std::error_code ec;
        // Removing a file that is not there sets no error, so disabling twice succeeds.
        fs::remove(file, ec);
        if (ec) throw support::IOError("cannot remove " + file.string() + ": " + ec.message());
        return;
    }
    const char* path_env = std::getenv("PATH");
    std::string entry = autostart_entry(running_program(), path_env ? path_env : "");
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec)
        throw support::IOError("cannot create " + file.parent_path().string() + ": " +
                               ec.message());
    support::atomic_replace(file, entry);
    // The entry is already in place here, so a failure to set its mode to 0644 is left in ec and
    // does not fail the call.
    fs::permissions(file,
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read,
                    ec);
}

}  // namespace quorvel::platform
