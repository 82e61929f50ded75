#pragma once
#include <limits>
#include <memory>
#include <optional>
#include <utility>

#include "platform/geometry.h"
#include "platform/popover.h"
#include "support/clock.h"
#include "ui/card.h"
#include "views/callbacks.h"
#include "views/state.h"

namespace quorvel::app {

// The popover's view controller: composes header, body and footer from the state, and sizes
// the attached popover to them. It lives for the whole run; each new popover takes it over.
class ContentController {
  public:
    ContentController& setup(views::State& state, const views::Callbacks& callbacks);
    void attach_popover(std::shared_ptr<platform::Popover> popover) { m_popover = popover; }

    // The root view, made by load_view the first time it is needed.
    std::shared_ptr<platform::View> view();
    void load_view();
    // Rebuilds the content for the state's current view.
    void render();
    // The once-a-second update of a shown menu: its countdowns, bars and relative times are
    // brought up to date in place while nothing else of it changed with the clock (so only
    // they are drawn again); otherwise it is rendered anew.
    void follow_clock();

    // The highest the content may be on the screen; a taller menu view shortens its list.
    void set_room(double height) { m_room = height; }

    platform::Size preferred_content_size() const { return m_preferred; }
    // How many times the content was rebuilt (the one-second timer must not rebuild a form).
    int render_count() const { return m_renders; }

  private:
    views::State* m_state = nullptr;
    const views::Callbacks* m_callbacks = nullptr;
    std::weak_ptr<platform::Popover> m_popover;
    std::shared_ptr<ui::Card> m_view;
    platform::Size m_preferred{};
    // The span of the clock over which the menu last rendered stays right as it follows the
    // clock; none when the last render was of another view.
    std::optional<std::pair<support::TimePoint, support::TimePoint>> m_menu_span;
    double m_room = std::numeric_limits<double>::infinity();
    int m_renders = 0;
};

}  // namespace quorvel::app
