#include "ui/checkbox.h"

#include "platform/painter.h"

namespace quorvel::ui {

using platform::Path;

Checkbox::Checkbox(platform::Rect frame) : HoverView(frame) {
    set_hover_color(std::nullopt);
}

std::shared_ptr<Checkbox> Checkbox::setup(bool on, Color color,
                                          std::function<void(bool)> on_toggle) {
    m_on = on;
    m_color = color;
    m_on_toggle = std::move(on_toggle);
    // The callback is stored in this same object, so a raw this suffices; a shared pointer here
    // would keep the checkbox alive forever.
    configure({.on_click = [this] { toggle(); }, .hover_color = NO_FILL, .hand = true});
    return std::static_pointer_cast<Checkbox>(shared_from_this());
}

void Checkbox::toggle() {
    m_on = !m_on;
    set_needs_display();
    if (m_on_toggle) m_on_toggle(m_on);
}

void Checkbox::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    Path box = Path::rounded_rect({b.x + 0.75, b.y + 0.75, 15.5, 15.5}, theme::R_CHECKBOX);
    if (m_on) {
        painter.fill(box, m_color);
        painter.stroke(
            Path::polyline(
                {{b.x + 4.5, b.y + 8.5}, {b.x + 7.2, b.y + 11.4}, {b.x + 12.2, b.y + 5.4}}),
            theme::ON_ACCENT, 1.8);
    } else {
        painter.stroke(box, theme::white(0.22), 1.5);
    }
}

// Around the box, 3 points out.
void Checkbox::focus_ring(platform::Rect& rect, double& radius) const {
    platform::Rect b = bounds();
    ring_around({b.x + 0.75, b.y + 0.75, 15.5, 15.5}, theme::R_CHECKBOX, rect, radius);
}

}  // namespace quorvel::ui
