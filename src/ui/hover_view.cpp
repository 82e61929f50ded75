#include "ui/hover_view.h"

#include "platform/cursor.h"
#include "platform/painter.h"

namespace quorvel::ui {

HoverView::HoverView(platform::Rect frame) : FlippedView(frame) {
    setTracksHover(true);
}

HoverView::~HoverView() {
    if (m_pushed_cursor) platform::Cursor::pop();
}

std::shared_ptr<HoverView> HoverView::configure(const HoverOptions& opts) {
    _on_click = opts.on_click;
    if (opts.hover_color) _hover_color = *opts.hover_color;
    if (opts.radius) _radius = *opts.radius;
    _enabled = opts.enabled;
    _cursor_hand = opts.hand;
    return std::static_pointer_cast<HoverView>(shared_from_this());
}

void HoverView::mouseEntered() {
    if (!_enabled) return;
    _hovered = true;
    if (_cursor_hand && !m_pushed_cursor) {
        platform::Cursor::pointingHand().push();
        m_pushed_cursor = true;
    }
    setNeedsDisplay();
}

void HoverView::mouseExited() {
    _hovered = false;
    if (m_pushed_cursor) {
        platform::Cursor::pop();
        m_pushed_cursor = false;
    }
    setNeedsDisplay();
}

void HoverView::mouseUp(const platform::MouseEvent&) {
    if (!_enabled || !_on_click) return;
    // The action may re-render and drop this view: keep it, and its callback, alive meanwhile.
    auto keep = weak_from_this().lock();
    auto on_click = _on_click;
    on_click();
}

void HoverView::drawRect(platform::Painter& painter, platform::Rect) {
    if (_hovered && _enabled && _hover_color)
        painter.fill(platform::Path::rounded_rect(bounds(), _radius), *_hover_color);
}

}  // namespace quorvel::ui
