/*
 * Turns pointer and keyboard input into one action and draws the feedback for it. The mouse
 * handlers keep the hover flag and the cursor stack in step, while mouse release, key activation
 * and the arrows of an expandable row all go through click(), which tests that the view is enabled
 * and has an action. Left and Right on a stepping view call their own function instead. drawRect()
 * paints the hover fill, draw_overlay() the focus ring.
 */
#include "ui/hover_view.h"

#include <algorithm>

#include "platform/cursor.h"
#include "platform/key_focus.h"
#include "platform/painter.h"

namespace quorvel::ui {

HoverView::HoverView(platform::Rect frame) : FlippedView(frame) {
    set_tracks_hover(true);
}

HoverView::~HoverView() {
    // A view dropped while hovered still has its hand on the cursor stack.
    if (m_pushed_cursor) platform::Cursor::pop();
}

std::shared_ptr<HoverView> HoverView::configure(const HoverOptions& opts) {
    // Action, enabled and hand are overwritten by each call, so leaving on_click out removes the
    // action.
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
        platform::Cursor::pointing_hand().push();
        m_pushed_cursor = true;
    }
    set_needs_display();
}

void HoverView::mouseExited() {
    m_hovered = false;
    // Tests what was pushed, not m_cursor_hand: make_inert() may have cleared that during the
    // hover.
    if (m_pushed_cursor) {
        platform::Cursor::pop();
        m_pushed_cursor = false;
    }
    set_needs_display();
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
    m_on_click = nullptr;
    m_enabled = false;
    m_cursor_hand = false;
}

void HoverView::drawRect(platform::Painter& painter, platform::Rect) {
    if (m_hovered && m_enabled && m_hover_color)
        painter.fill(platform::Path::rounded_rect(bounds(), m_radius), *m_hover_color);
}

bool HoverView::accepts_key_focus() const {
    return m_enabled && m_on_click && !is_hidden();
}

bool HoverView::perform_key_activation() {
    if (!accepts_key_focus()) return false;
    click();
    return true;
}

bool HoverView::keyDown(const platform::KeyEvent& e, platform::KeyFocus& focus) {
    using platform::Key;
    if (m_expanded && (e.key == Key::Right || e.key == Key::Left)) {
        // Clicks only when the state would change: a closed row (false) clicks on Right and
        // ignores Left, yet both keys count as handled.
        if (*m_expanded != (e.key == Key::Right)) click();
        return true;
    }
    if (m_on_step && (e.key == Key::Right || e.key == Key::Left)) {
        auto step = m_on_step;
        auto keep = weak_from_this().lock();
        step(e.key == Key::Right ? 1 : -1);
        return true;
    }
    return FlippedView::keyDown(e, focus);
}

void HoverView::focus_ring(platform::Rect& rect, double& radius) const {
    double half = FOCUS_RING_WIDTH / 2;
    platform::Rect b = bounds();
    // The stroke is centred on this path: 1 point in, a 2-point ring ends on the bounds.
    rect = {b.x + half, b.y + half, b.width - FOCUS_RING_WIDTH, b.height - FOCUS_RING_WIDTH};
    radius = std::max(0.0, m_radius - half);
}

void HoverView::ring_around(platform::Rect shape, double shape_radius, platform::Rect& rect,
                            double& radius) {
    // 1 + 2 / 2 = 2: centred there, the stroke covers 1 to 3 points outside the shape.
    double out = 1 + FOCUS_RING_WIDTH / 2;
    rect = {shape.x - out, shape.y - out, shape.width + 2 * out, shape.height + 2 * out};
    radius = shape_radius + out;
}

void HoverView::draw_overlay(platform::Painter& painter) {
    FlippedView::draw_overlay(painter);
    if (!has_key_focus() || !accepts_key_focus()) return;
    platform::Rect r;
    double radius = 0;
    focus_ring(r, radius);
    painter.stroke(platform::Path::rounded_rect(r, radius), theme::ACCENT, FOCUS_RING_WIDTH);
}

platform::AccessibleRole HoverView::accessibility_role() const {
    if (m_expanded) return platform::AccessibleRole::ListItem;
    return m_on_click ? platform::AccessibleRole::PushButton : FlippedView::accessibility_role();
}

std::string HoverView::accessibility_name() const {
    return m_access_name.empty() ? FlippedView::accessibility_name() : m_access_name;
}

}  // namespace quorvel::ui
