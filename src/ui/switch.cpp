/*
 * Keeps an on/off state, draws it as a track with a knob, and sends pointer and keys through
 * click() to toggle().
 */
#include "ui/switch.h"

#include "platform/painter.h"

namespace quorvel::ui {

using platform::Path;

Switch::Switch(platform::Rect frame) : HoverView(frame) {
    set_hover_color(std::nullopt);
}

std::shared_ptr<Switch> Switch::setup(bool on, std::function<void(bool)> on_toggle) {
    m_on = on;
    m_on_toggle = std::move(on_toggle);
    configure({.on_click = [this] { toggle(); }, .hover_color = NO_FILL, .hand = true});
    return std::static_pointer_cast<Switch>(shared_from_this());
}

void Switch::toggle() {
    // Flipped before the callback runs, so is_on() already gives the new position there.
    m_on = !m_on;
    set_needs_display();
    if (m_on_toggle) m_on_toggle(m_on);
}

void Switch::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    painter.fill(Path::rounded_rect(b, 11), m_on ? theme::ACCENT : theme::white(0.14));
    // In a 38-point track the 18-point knob spans 18 to 36 when on and 2 to 20 when off: 2 points
    // of margin either way.
    double x = m_on ? b.x + 18 : b.x + 2;
    painter.fill(Path::oval({x, b.y + 2, 18, 18}), theme::white(1));
}

bool Switch::keyDown(const platform::KeyEvent& e, platform::KeyFocus& focus) {
    if (e.key == platform::Key::Left || e.key == platform::Key::Right) {
        // Going through click() leaves a disabled switch as it is.
        if (m_on != (e.key == platform::Key::Right)) click();
        return true;
    }
    return HoverView::keyDown(e, focus);
}

// Around the track, 3 points out.
void Switch::focus_ring(platform::Rect& rect, double& radius) const {
    ring_around(bounds(), 11, rect, radius);
}

}  // namespace quorvel::ui
