#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/color.h"
#include "platform/system.h"

struct _GDBusConnection;

namespace quorvel::platform::gtk {

class AppControl;
class DesktopClipboard;
class GtkMainLoop;
class GtkStatusItem;

// A main-loop source id, removed with its owner.
class SourceHandle {
  public:
    explicit SourceHandle(unsigned id) : m_id(id) {}
    ~SourceHandle();
    SourceHandle(SourceHandle&& o) noexcept : m_id(o.m_id) { o.m_id = 0; }
    SourceHandle& operator=(SourceHandle&&) = delete;
    SourceHandle(const SourceHandle&) = delete;

  private:
    unsigned m_id;
};

// The Linux desktop: GLib's main loop, a StatusNotifierItem (or a tray icon) for the status
// item, undecorated windows for the popover, GTK dialogs for alerts, the desktop clipboard,
// and xdg-open with an XDG autostart entry for the system services.
class GtkBackend : public Backend {
  public:
    // The display must be open (open_display).
    GtkBackend();
    ~GtkBackend() override;

    // What a dark popover shows through its translucent content: the opaque dark material
    // the window is filled with before the views paint.
    static constexpr Color POPOVER_MATERIAL{30 / 255.0, 32 / 255.0, 36 / 255.0, 1};

    const char* name() const override { return "gtk"; }
    Application& application() override;
    std::shared_ptr<StatusItem> make_status_item() override;
    std::shared_ptr<Popover> make_popover() override;
    // A GTK message dialog; its buttons answer FIRST_BUTTON, FIRST_BUTTON + 1 …, closing it
    // (Escape) answers as "Cancel" where there is one.
    AlertResponse run_modal(const Alert& alert) override;
    Clipboard& clipboard() override;
    System& system() override { return m_system; }
    // The menus' key equivalents (Control as the command key) reach the focused entry.
    void set_main_menu(const std::vector<Menu>& menus) override;

    // The status item made last, or none.
    std::shared_ptr<GtkStatusItem> status_item() const { return m_item.lock(); }
    // From now on `quorvel toggle` reaches this process: a click on the status item where the
    // pointer is. Needs the session bus.
    void serve_toggle();
    // Why there is no session bus (empty when there is one).
    const std::string& session_bus_problem() const { return m_bus_problem; }

  private:
    struct BusRelease {
        void operator()(_GDBusConnection* bus) const;
    };

    std::unique_ptr<GtkMainLoop> m_loop;
    std::unique_ptr<DesktopClipboard> m_clipboard;
    DesktopSystem m_system;
    std::unique_ptr<_GDBusConnection, BusRelease> m_bus;  // the session bus, or none
    std::string m_bus_problem;
    std::weak_ptr<GtkStatusItem> m_item;
    std::unique_ptr<AppControl> m_control;
    std::vector<SourceHandle> m_signals;
};

// Every pixel is painted with Cairo, so GTK need not load a GL driver (under Xvfb Mesa's
// software GL and LLVM, some 50 MiB): turns GL off before GTK starts, unless the user chose
// GDK_GL themselves.
void leave_gl_off();

// Opens the display, preferring X11 (also under Wayland), where a window may place itself
// under the status item. False when no display opens.
bool open_display();

// Installs a GtkBackend as the platform backend and returns it.
GtkBackend& install();

}  // namespace quorvel::platform::gtk
