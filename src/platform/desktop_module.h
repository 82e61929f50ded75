#pragma once
// The desktop backend is a module of its own, loaded only by the verbs that open windows or
// reach the running app: GTK and the thirty libraries under it cost every other verb some
// 16 ms of start-up (relocations and page faults) for nothing.
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/view.h"

namespace quorvel::platform {

// How a toggle request went.
struct ToggleAnswer {
    enum Outcome { Done, NotRunning, Failed } outcome;
    std::string detail;  // why it failed
};

// What the desktop module offers the command line.
class DesktopModule {
  public:
    // Opens the display, preferring X11; false when none opens.
    virtual bool open_display() = 0;
    // Installs the desktop backend as the platform backend (the display must be open).
    virtual Backend& install() = 0;
    // Why the installed backend has no session bus; empty when it has one.
    virtual std::string session_bus_problem() = 0;
    // From now on `quorvel toggle` reaches this process.
    virtual void serve_toggle() = 0;
    // Shows `root` in a window of its own until it is closed; the exit status.
    virtual int show_in_window(std::shared_ptr<View> root, const std::string& title) = 0;
    // Asks the running app to open or close its popover.
    virtual ToggleAnswer request_toggle() = 0;

  protected:
    ~DesktopModule() = default;
};

// The module beside the program (a build tree) or in the installed library folder, loaded
// once. Null when it is not there or does not load, with why in `problem`; `missing` when
// this build has no desktop backend at all.
struct DesktopModuleLoad {
    DesktopModule* module = nullptr;
    bool missing = false;
    std::string problem;
};
const DesktopModuleLoad& load_desktop_module();

// The entry point the module exports.
inline constexpr const char* DESKTOP_MODULE_ENTRY = "quorvel_desktop_module";
inline constexpr const char* DESKTOP_MODULE_FILE = "quorvel-desktop.so";

}  // namespace quorvel::platform
