/*
 * Turns pointer events into hover state, a cursor change and a click action. configure supplies
 * the action and the look, the enter and exit handlers keep the hover flag and the cursor stack in
 * step, and drawRect reads the flag. A subclass that overrides drawRect without calling this one
 * has to paint its own hover.
 */
#include "ui/hover_view.h"

#include "platform/cursor.h"
#include "platform/painter.h"

namespace quorvel::ui {

HoverView::HoverView(platform::Rect frame) : FlippedView(frame) {
    setTracksHover(true);
}

HoverView::~HoverView() {
    // The view may be destroyed while the pointer is over it; without this pop its hand would stay
    // on the stack.
    if (m_pushed_cursor) platform::Cursor::pop();
}

std::shared_ptr<HoverView> HoverView::configure(const HoverOptions& opts) {
    m_on_click = opts.on_click;
    if (opts.hover_color) m_hover_color = *opts.hover_color;
    if (opts.radius) m_radius = *opts.radius;
    m_enabled = opts.enabled;
    m_cursor_hand = opts.hand;
    return std::static_pointer_cast<HoverView>(shared_from_this());
}

void HoverView::mouseEntered() {
    if (!m_enabled) return;
    m_hovered = true;
    if (m_cursor_hand && !m_pushed_cursor) {
        platform::Cursor::pointingHand().push();
        m_pushed_cursor = true;
    }
    setNeedsDisplay();
}

void HoverView::mouseExited() {
    // Not guarded by m_enabled: a view disabled while hovered must still drop its hover and pop
    // its hand.
    m_hovered = false;
    if (m_pushed_cursor) {
        platform::Cursor::pop();
        m_pushed_cursor = false;
    }
    setNeedsDisplay();
}

void HoverView::mouseUp(const platform::MouseEvent&) {
    click();
}

void HoverView::click() {
    if (!m_enabled || !m_on_click) return;
    // The action may re-render and drop this view: keep it, and its callback, alive meanwhile.
    auto keep = weak_from_this().lock();
    auto on_click = m_on_click;
    on_click();
}

void HoverView::make_inert() {
    // m_pushed_cursor is left alone, so a hand already pushed is still popped on exit or
    // destruction.
    m_on_click = nullptr;
    m_enabled = false;
    m_cursor_hand = false;
}

void HoverView::drawRect(platform::Painter& painter, platform::Rect) {
    if (m_hovered && m_enabled && m_hover_color)
        painter.fill(platform::Path::rounded_rect(bounds(), m_radius), *m_hover_color);
}

}  // namespace quorvel::ui
