#include "app/content_controller.h"

#include "calendar_data/merging.h"
#include "platform/scroll_view.h"
#include "theme/theme.h"
#include "views/views.h"

namespace quorvel::app {

namespace {
// The least of a body shown in a scroll view on a short screen.
constexpr double MIN_BODY = 60;
}  // namespace

ContentController& ContentController::setup(views::State& state,
                                            const views::Callbacks& callbacks) {
    // Only addresses are kept, so the state and the callbacks must outlive this controller.
    m_state = &state;
    m_callbacks = &callbacks;
    m_popover.reset();
    return *this;
}

std::shared_ptr<platform::View> ContentController::view() {
    if (!m_view) load_view();
    return m_view;
}

void ContentController::load_view() {
    m_view = std::make_shared<ui::Card>(platform::Rect{0, 0, theme::WIDTH, 200});
    ui::CardStyle style;
    style.fill = theme::BG_POPOVER;
    style.radius = 0;
    m_view->configure(style);
}

void ContentController::render() {
    ++m_renders;
    calendar_data::restamp(m_state->events);
    auto root = view();
    for (auto& sub : root->subviews()) sub->remove_from_superview();

    views::Built header = views::build_header(*m_state, *m_callbacks);
    views::Built body;
    switch (m_state->view) {
        case views::PopoverView::Pick:
            body = views::build_pick(*m_state, *m_callbacks);
            break;
        case views::PopoverView::Settings:
            body = views::build_settings(*m_state, *m_callbacks);
            break;
        case views::PopoverView::Add:
            body = views::build_add(*m_state, *m_callbacks);
            break;
        case views::PopoverView::Menu:
            body = views::build_menu(*m_state, *m_callbacks);
            break;
    }
    views::Built footer = views::build_footer(*m_state, *m_callbacks);
    double excess = header.height + body.height + footer.height - m_room;
    if (excess > 0 && m_state->view == views::PopoverView::Menu) {
        m_state->list_shrink = excess;
        body = views::build_menu(*m_state, *m_callbacks);
        m_state->list_shrink = 0;
        excess = header.height + body.height + footer.height - m_room;
    }
    // Still too high for the screen (a short screen at a large scale, a long form): the
    // body scrolls between the header and the footer, which stay in place.
    if (excess > 0 && body.height - excess >= MIN_BODY) {
        double shown = body.height - excess;
        auto scroll =
            std::make_shared<platform::ScrollView>(platform::Rect{0, 0, theme::WIDTH, shown});
        scroll->set_draws_background(false);
        scroll->set_has_vertical_scroller(true);
        scroll->set_autohides_scrollers(true);
        scroll->set_document_view(body.view);
        scroll->set_identifier("body");
        body = {scroll, shown};
    }

    platform::Size size{theme::WIDTH, header.height + body.height + footer.height};
    root->set_frame_size(size);
    header.view->set_frame_origin({0, 0});
    body.view->set_frame_origin({0, header.height});
    footer.view->set_frame_origin({0, header.height + body.height});
    root->add_subview(header.view);
    root->add_subview(body.view);
    root->add_subview(footer.view);

    m_menu_span.reset();
    if (m_state->view == views::PopoverView::Menu)
        m_menu_span.emplace(support::now(), views::menu_stays_until(*m_state));
    m_preferred = size;
    if (auto p = m_popover.lock()) p->set_content_size(size);
    // What the user set on the old content (focus, scrolling, a selection) carries over.
    root->did_rebuild_content();
}

// Inside the span the meetings' phases are those of the render: nothing of the day needs
// walking (a clock set back leaves it too).
void ContentController::follow_clock() {
    support::TimePoint now = support::now();
    if (m_view && m_state->view == views::PopoverView::Menu && m_menu_span &&
        now >= m_menu_span->first && now < m_menu_span->second && m_view->follow_clock()) {
        if (platform::ViewHost* host = m_view->host()) host->view_content_changed();
        return;
    }
    render();
}

}  // namespace quorvel::app
