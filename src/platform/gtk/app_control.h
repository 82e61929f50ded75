#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/desktop_module.h"

struct _GDBusConnection;

namespace quorvel::platform::gtk {

// The running desktop app's own name on the session bus. Through it another process (a
// status bar's click handler running `quorvel toggle`) opens or closes the popover.
class AppControl {
  public:
    static constexpr const char* NAME = "org.quorvel.Quorvel";
    static constexpr const char* PATH = "/org/quorvel/Quorvel";
    static constexpr const char* INTERFACE = "org.quorvel.Quorvel";

    // `toggle` runs on the main thread for every Toggle call.
    AppControl(_GDBusConnection* bus, std::function<void()> toggle);
    ~AppControl();
    AppControl(const AppControl&) = delete;
    AppControl& operator=(const AppControl&) = delete;

    struct Impl;

  private:
    std::unique_ptr<Impl> m;
};

using platform::ToggleAnswer;
// Asks the running app to open or close its popover; needs only the session bus.
ToggleAnswer request_toggle();

}  // namespace quorvel::platform::gtk
