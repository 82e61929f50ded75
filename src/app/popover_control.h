#pragma once
// The popover: opens and closes it under the status item, shows one of its views, re-renders
// it after a change, and keeps the open menu on the clock every second (the countdowns).
#include <functional>
#include <memory>

#include "app/content_controller.h"
#include "platform/backend.h"
#include "views/callbacks.h"
#include "views/state.h"

namespace quorvel::app {

class PopoverControl {
  public:
    // Makes the first (hidden) popover. on_open runs as the popover opens, before the menu is
    // rendered (a stale list is refreshed then).
    PopoverControl(platform::Backend& backend, views::State& state, platform::StatusItem& item,
                   const views::Callbacks& callbacks, std::function<void()> on_open);
    ~PopoverControl();
    PopoverControl(const PopoverControl&) = delete;
    PopoverControl& operator=(const PopoverControl&) = delete;

    // Opens the popover with the menu, or closes it when it is shown.
    void toggle();
    void close();
    // The settings from the menu; the menu from any other view.
    void toggle_settings();
    void show_view(views::PopoverView view);
    // Renders the content again when the popover is shown.
    void rerender();
    // The one-second update of an open menu.
    void tick();
    // While another timer of the app wakes every second and calls tick() (the title's, in a
    // meeting's last minutes), the open popover keeps no timer of its own: one wake a second.
    void set_ticked_from_outside(bool outside);
    // Escape: an open menu of choices or an expanded row closes, another view goes back to
    // the menu, the menu closes the popover.
    void go_back();

    bool is_shown() const;
    ContentController& controller() { return m_controller; }
    const std::shared_ptr<platform::Popover>& popover() const { return m_popover; }

  private:
    std::shared_ptr<platform::Popover> new_popover();
    void start_ticking();
    void stop_ticking();
    void closed();

    platform::Backend& m_backend;
    views::State& m_state;
    platform::StatusItem& m_item;
    std::function<void()> m_on_open;
    ContentController m_controller;
    std::shared_ptr<platform::Popover> m_popover;
    std::shared_ptr<platform::Timer> m_tick_timer;
    bool m_ticked_from_outside = false;
    bool m_switching = false;  // a view switch closes one popover to show the next
};

}  // namespace quorvel::app
