/*
 * Puts a newly made popover around the one view that m_controller supplies, at each opening and at
 * each switch of view while shown. toggle() resets the shared state to the menu, then renders,
 * shows and sizes the popover and starts the timer; show_view() swaps one popover for the next
 * with that timer still running. Later changes go through rerender(), which draws into the popover
 * already on screen. Closing reaches closed() through the popover's handler, and the timer ends in
 * close() or, failing that, at the next tick that finds nothing shown.
 */
#include "app/popover_control.h"

#include "theme/theme.h"

#include "app/error_log.h"

namespace quorvel::app {

PopoverControl::PopoverControl(platform::Backend& backend, views::State& state,
                               platform::StatusItem& item, const views::Callbacks& callbacks,
                               std::function<void()> on_open)
    : m_backend(backend), m_state(state), m_item(item), m_on_open(std::move(on_open)) {
    // new_popover() takes the controller's view, so the controller is set up first.
    m_controller.setup(state, callbacks);
    m_popover = new_popover();
}

PopoverControl::~PopoverControl() {
    stop_ticking();
    if (m_popover) {
        // Both handlers capture this, and popover() hands out shared ownership, so the popover can
        // outlive this object.
        m_popover->set_on_close({});
        m_popover->set_on_escape({});
    }
}

std::shared_ptr<platform::Popover> PopoverControl::new_popover() {
    auto p = m_backend.make_popover();
    p->set_content_view(m_controller.view());
    p->set_transient(true);
    p->set_animates(false);
    p->set_dark_appearance(true);
    // A frame so that it never melts into a dark desktop; a new popover comes with every
    // click, so its room follows the monitor and bar of that click.
    p->set_border(theme::BORDER_INNER, theme::R_CARD);
    // toggle() and show_view() render only after this, with the new room already known.
    m_controller.set_room(p->max_content_height(m_item));
    m_controller.attach_popover(p);
    p->set_on_escape([this] { go_back(); });
    p->set_on_close([this] { closed(); });
    return p;
}

bool PopoverControl::is_shown() const {
    return m_popover && m_popover->is_shown();
}

void PopoverControl::toggle() {
    try {
        if (is_shown()) {
            close();
            return;
        }
        m_popover = new_popover();
        m_state.view = views::PopoverView::Menu;
        m_state.expanded_event_id.reset();
        if (m_on_open) m_on_open();
        m_controller.render();
        // The panel's tooltip would stand over the popover (and its countdown freeze there).
        m_item.set_tooltip_suppressed(true);
        m_popover->show_relative_to(m_item);
        m_popover->set_content_size(m_controller.preferred_content_size());
        m_backend.application().activate();
        start_ticking();
    } catch (...) {
        log_error(describe_failure(std::current_exception(), "togglePopover"));
    }
}

void PopoverControl::close() {
    if (m_popover) m_popover->perform_close();
    stop_ticking();
}

void PopoverControl::toggle_settings() {
    show_view(m_state.view == views::PopoverView::Menu ? views::PopoverView::Settings
                                                       : views::PopoverView::Menu);
}

void PopoverControl::show_view(views::PopoverView view) {
    m_state.view = view;
    m_state.expanded_event_id.reset();
    m_state.open_choice_menu.reset();
    if (!is_shown()) {
        rerender();
        return;
    }
    // The old popover's close handler would otherwise lift the tooltip suppression, which only
    // toggle() sets.
    m_switching = true;
    m_popover->close();
    m_switching = false;
    m_popover = new_popover();
    m_controller.render();
    m_popover->show_relative_to(m_item);
    m_popover->set_content_size(m_controller.preferred_content_size());
    m_backend.application().activate();
}

void PopoverControl::closed() {
    if (m_switching) return;
    m_item.set_tooltip_suppressed(false);
}

// Undoes one layer a call: in Settings with a choice menu open, the first call closes that menu,
// the second returns to the meetings menu and the third closes the popover.
void PopoverControl::go_back() {
    try {
        if (m_state.open_choice_menu) {
            m_state.open_choice_menu.reset();
            rerender();
        } else if (m_state.view == views::PopoverView::Menu && m_state.expanded_event_id) {
            m_state.expanded_event_id.reset();
            rerender();
        } else if (m_state.view != views::PopoverView::Menu) {
            show_view(views::PopoverView::Menu);
        } else {
            close();
        }
    } catch (...) {
        log_error(describe_failure(std::current_exception(), "go_back"));
    }
}

void PopoverControl::rerender() {
    if (is_shown()) m_controller.render();
}

void PopoverControl::set_ticked_from_outside(bool outside) {
    // An unchanged value leaves the running timer's second undisturbed.
    if (outside == m_ticked_from_outside) return;
    m_ticked_from_outside = outside;
    // Works both ways: start_ticking() drops the old timer first and makes another only when
    // nothing outside ticks.
    if (is_shown()) start_ticking();
}

void PopoverControl::start_ticking() {
    stop_ticking();
    if (m_ticked_from_outside) return;
    m_tick_timer = m_backend.application().schedule_timer(1.0, true, [this] { tick(); });
}

void PopoverControl::stop_ticking() {
    if (m_tick_timer) {
        m_tick_timer->invalidate();
        m_tick_timer.reset();
    }
}

void PopoverControl::tick() {
    try {
        if (!is_shown()) {
            stop_ticking();
            return;
        }
        // The timer runs on in other views, so the menu's countdowns resume after a switch back.
        if (m_state.view == views::PopoverView::Menu) m_controller.follow_clock();
    } catch (...) {
        log_error(describe_failure(std::current_exception(), "tick"));
    }
}

}  // namespace quorvel::app
