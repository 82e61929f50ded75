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
    setClipsToBounds(true);
}

ScrollView::~ScrollView() {
    if (m_hide_timer) m_hide_timer->invalidate();
}

void ScrollView::setDocumentView(std::shared_ptr<View> view) {
    if (m_document) m_document->removeFromSuperview();
    m_document = std::move(view);
    setBoundsOrigin({0, 0});
    if (m_document) addSubview(m_document);
}

double ScrollView::maxOffsetY() const {
    if (!m_document) return 0;
    return std::max(0.0, m_document->frame().max_y() - frame().height);
}

void ScrollView::scrollToPoint(Point p) {
    setBoundsOrigin({0, std::clamp(p.y, 0.0, maxOffsetY())});
}

void ScrollView::scrollRectToVisible(Rect r) {
    double top = contentOffset().y, h = frame().height;
    if (r.y < top)
        scrollToPoint({0, r.y});
    else if (r.max_y() > top + h)
        scrollToPoint({0, std::min(r.y, r.max_y() - h)});
}

bool ScrollView::isScrollerVisible() const {
    return m_has_scroller && maxOffsetY() > 0 && (!m_autohides || m_flashing);
}

Rect ScrollView::knobRect() const {
    if (!isScrollerVisible()) return {};
    double h = frame().height;
    Rect track{frame().width - SCROLLER_WIDTH - 2, 2, SCROLLER_WIDTH, h - 4};
    double doc_h = m_document->frame().max_y();
    double knob_h = std::max(18.0, track.height * h / doc_h);
    double share = maxOffsetY() > 0 ? contentOffset().y / maxOffsetY() : 0;
    return {track.x, track.y + (track.height - knob_h) * share, SCROLLER_WIDTH, knob_h};
}

bool ScrollView::scrollWheel(double, double dy) {
    if (maxOffsetY() <= 0) return false;
    scrollToPoint({0, contentOffset().y + dy});
    if (!m_flashing) {
        m_flashing = true;
        setNeedsDisplay();
    }
    if (Application* app = current_application(); app && m_autohides) {
        if (m_hide_timer) m_hide_timer->invalidate();
        std::weak_ptr<View> self = weak_from_this();
        m_hide_timer = app->scheduleTimer(SCROLLER_LINGER, false, [self] {
            if (auto v = self.lock()) {
                auto* sv = static_cast<ScrollView*>(v.get());
                sv->m_flashing = false;
                sv->setNeedsDisplay();
            }
        });
    }
    return true;
}

void ScrollView::drawOverlay(Painter& painter) {
    Rect knob = knobRect();
    if (knob.empty()) return;
    painter.fill(Path::rounded_rect(knob, SCROLLER_WIDTH / 2), KNOB);
}

}  // namespace quorvel::platform
