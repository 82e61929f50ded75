// quorvel (no sub-command): the menu-bar app on the desktop.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "app/app_delegate.h"
#include "cli/app_module.h"
#include "platform/desktop_module.h"
#include "support/app_memory.h"
#include "support/paths.h"
#include "support/text.h"

namespace quorvel::cli {

namespace {

const char* const BAR_HINT = "for a terminal status bar, run `quorvel bar`";

bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// One app per user: it keeps the user's calendar list. The lock ends with the process, so
// a crash leaves nothing behind that would keep the next start out.
class InstanceLock {
  public:
    InstanceLock() {
        try {
            std::string file = (support::ensure_app_support_dir() / "instance.lock").string();
            m_fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        } catch (const std::exception&) {
            m_fd = -1;
        }
        // Without a lock file there is no telling; the app starts rather than refusing.
        m_held = m_fd < 0 || ::flock(m_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~InstanceLock() {
        if (m_fd >= 0) ::close(m_fd);
    }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    bool held() const { return m_held; }

  private:
    int m_fd = -1;
    bool m_held = false;
};

}  // namespace

namespace {

int start_desktop() {
    support::use_one_heap();
    if (!set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::cerr << "quorvel: no display to show the app on (DISPLAY and WAYLAND_DISPLAY are "
                     "not set); "
                  << BAR_HINT << "\n";
        return 2;
    }
    const auto& loaded = platform::load_desktop_module();
    if (!loaded.module) {
        if (loaded.missing)
            std::cerr << "quorvel: this build has no desktop app; " << BAR_HINT << "\n";
        else
            std::cerr << "quorvel: cannot load the desktop app ("
                      << support::terminal_lines(loaded.problem) << "); " << BAR_HINT << "\n";
        return 2;
    }
    platform::DesktopModule& desktop = *loaded.module;
    InstanceLock lock;
    if (!lock.held()) {
        std::cerr << "quorvel: Quorvel is already running\n";
        return 1;
    }
    if (!desktop.open_display()) {
        const char* name = set("DISPLAY") ? std::getenv("DISPLAY") : std::getenv("WAYLAND_DISPLAY");
        std::cerr << "quorvel: cannot open the display " << name << "; " << BAR_HINT << "\n";
        return 2;
    }
    auto& backend = desktop.install();
    if (std::string problem = desktop.session_bus_problem(); !problem.empty())
        std::cerr << "quorvel: no session bus (" << support::terminal_lines(problem)
                  << "): the status item shows only as an icon of a tray on the display, no "
                     "reminder can be sent and `quorvel toggle` cannot reach the app; start "
                     "Quorvel in your desktop session, or as `dbus-run-session quorvel`\n";
    {
        app::AppOptions options;
        options.reminders.emplace();
        app::AppDelegate delegate(backend, std::move(options));
        delegate.applicationDidFinishLaunching();
        desktop.serve_toggle();
        backend.application().run();
    }
    platform::uninstall_backend();
    return 0;
}

// `quorvel` with no sub-command: the menu-bar app on the user's desktop, until it quits.
// Returns the exit status: 2 without a display (or a desktop backend), 1 when another
// instance runs already.
int run_desktop() {
    try {
        return start_desktop();
    } catch (const std::exception& e) {
        std::cerr << "quorvel: " << support::terminal_lines(e.what()) << "\n";
        return 1;
    }
}

const bool desktop_registered = (desktop_app() = run_desktop, true);

}  // namespace

}  // namespace quorvel::cli

// What the program looks for to know the module is its own.
extern "C" __attribute__((visibility("default"))) const char quorvel_app_module[] = "Quorvel app";
