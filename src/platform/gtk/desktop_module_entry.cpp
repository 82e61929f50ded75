// The module's one entry point: the GTK backend behind the neutral DesktopModule.
#include "platform/desktop_module.h"
#include "platform/gtk/app_control.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/gtk_window.h"

namespace quorvel::platform::gtk {
namespace {

// Passes the calls on to the GTK functions and remembers the backend that install() made. Before
// install() there is no bus problem to tell and serve_toggle does nothing.
class GtkDesktopModule final : public DesktopModule {
  public:
    bool open_display() override { return gtk::open_display(); }
    Backend& install() override {
        m_backend = &gtk::install();
        return *m_backend;
    }
    std::string session_bus_problem() override {
        return m_backend ? m_backend->session_bus_problem() : std::string();
    }
    void serve_toggle() override {
        if (m_backend) m_backend->serve_toggle();
    }
    int show_in_window(std::shared_ptr<View> root, const std::string& title) override {
        return gtk::show_in_window(std::move(root), title);
    }
    ToggleAnswer request_toggle() override { return gtk::request_toggle(); }

  private:
    // Not owned: install_backend receives the backend, and this is a second way to reach it.
    GtkBackend* m_backend = nullptr;
};

}  // namespace
}  // namespace quorvel::platform::gtk

// C linkage keeps the symbol's name unmangled, so it can be looked up by that name.
extern "C" __attribute__((visibility("default"))) quorvel::platform::DesktopModule*
quorvel_desktop_module() {
    // Made at the first call and shared by later ones; callers must not delete it.
    static quorvel::platform::gtk::GtkDesktopModule module;
    return &module;
}
