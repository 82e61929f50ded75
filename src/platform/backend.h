#pragma once
#include <memory>

#include "platform/alert.h"
#include "platform/application.h"
#include "platform/clipboard.h"
#include "platform/menu.h"
#include "platform/popover.h"
#include "platform/status_item.h"
#include "platform/system.h"

namespace quorvel::platform {

// One desktop (headless or GTK) behind the neutral interfaces. The command line installs
// one at start; everything else asks for its objects through here and never names it.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual const char* name() const = 0;
    virtual Application& application() = 0;
    // A new item in the status bar, shown until it is destroyed.
    virtual std::shared_ptr<StatusItem> make_status_item() = 0;
    virtual std::shared_ptr<Popover> make_popover() = 0;
    // Runs a modal alert on the main thread and returns how it was answered.
    virtual AlertResponse run_modal(const Alert& alert) = 0;
    virtual Clipboard& clipboard() = 0;
    virtual System& system() = 0;
    // The application's (hidden) main menu, whose key equivalents reach text fields.
    virtual void set_main_menu(const std::vector<Menu>& menus) = 0;
};

// Replaces the installed backend (tests install a fresh headless one per case).
void install_backend(std::unique_ptr<Backend> backend);
void uninstall_backend();
bool has_backend();
// The installed backend; throws when none is installed.
Backend& backend();
// The application that timers and queued work go to: the one an ApplicationScope names,
// else backend().application(), else none.
Application* current_application();

// While alive, current_application() answers `app`: a desktop window run on its own event
// loop (the gallery) without a whole backend installed.
class ApplicationScope {
  public:
    explicit ApplicationScope(Application& app);
    ~ApplicationScope();
    ApplicationScope(const ApplicationScope&) = delete;
    ApplicationScope& operator=(const ApplicationScope&) = delete;

  private:
    Application* m_previous;
};

}  // namespace quorvel::platform
