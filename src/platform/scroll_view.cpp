/*
 * Scrolling here is a shift of the view's bounds origin: the document keeps its frame, and the
 * origin's y is the offset that the scroller, the limits and the wheel all work from. Wheel and
 * programmatic scrolls both end in scroll_to_point, which clamps the offset. A wheel scroll also
 * raises m_flashing, which lets an autohiding knob show until a timer lowers it.
 */
#include "platform/scroll_view.h"

#include <algorithm>

#include "platform/application.h"
#include "platform/backend.h"
#include "platform/painter.h"

namespace quorvel::platform {

namespace {
const Color SCROLL_BACKGROUND{0.12, 0.125, 0.14, 1};
const Color KNOB{1, 1, 1, 0.38};
}  // namespace

ScrollView::ScrollView(Rect frame) : View(frame) {
    set_clips_to_bounds(true);
}

ScrollView::~ScrollView() {
    if (m_hide_timer) m_hide_timer->invalidate();
}

void ScrollView::set_document_view(std::shared_ptr<View> view) {
    if (m_document) m_document->remove_from_superview();
    m_document = std::move(view);
    set_bounds_origin({0, 0});
    if (m_document) add_subview(m_document);
}

double ScrollView::max_offset_y() const {
    if (!m_document) return 0;
    return std::max(0.0, m_document->frame().max_y() - frame().height);
}

void ScrollView::scroll_to_point(Point p) {
    set_bounds_origin({0, std::clamp(p.y, 0.0, max_offset_y())});
}

// A rectangle taller than the view is aligned by its top: with height 100 and offset 0, one from y
// 50 to 200 scrolls to min(50, 100) = 50.
void ScrollView::scroll_rect_to_visible(Rect r) {
    double top = content_offset().y, h = frame().height;
    if (r.y < top)
        scroll_to_point({0, r.y});
    else if (r.max_y() > top + h)
        scroll_to_point({0, std::min(r.y, r.max_y() - h)});
}

bool ScrollView::is_scroller_visible() const {
    return m_has_scroller && max_offset_y() > 0 && (!m_autohides || m_flashing);
}

Rect ScrollView::knob_rect() const {
    if (!is_scroller_visible()) return {};
    double h = frame().height;
    Rect track{frame().width - SCROLLER_WIDTH - 2, 2, SCROLLER_WIDTH, h - 4};
    double doc_h = m_document->frame().max_y();
    // With height 100 and a document of 400, the track is 96 and the knob 24; at offset 150 of 300
    // its y is 2 + 72 * 0.5 = 38.
    double knob_h = std::max(18.0, track.height * h / doc_h);
    double share = max_offset_y() > 0 ? content_offset().y / max_offset_y() : 0;
    return {track.x, track.y + (track.height - knob_h) * share, SCROLLER_WIDTH, knob_h};
}

bool ScrollView::scrollWheel(double, double dy) {
    if (max_offset_y() <= 0) return false;
    scroll_to_point({0, content_offset().y + dy});
    if (!m_flashing) {
        m_flashing = true;
        set_needs_display();
    }
    if (Application* app = current_application(); app && m_autohides) {
        if (m_hide_timer) m_hide_timer->invalidate();
        // The timer holds the view weakly, so a pending callback neither keeps it alive nor
        // touches a destroyed one.
        std::weak_ptr<View> self = weak_from_this();
        m_hide_timer = app->schedule_timer(SCROLLER_LINGER, false, [self] {
            if (auto v = self.lock()) {
                auto* sv = static_cast<ScrollView*>(v.get());
                sv->m_flashing = false;
                sv->set_needs_display();
            }
        });
    }
    return true;
}

void ScrollView::draw_overlay(Painter& painter) {
    Rect knob = knob_rect();
    if (knob.empty()) return;
    painter.fill(Path::rounded_rect(knob, SCROLLER_WIDTH / 2), KNOB);
}

}  // namespace quorvel::platform
