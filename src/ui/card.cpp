#include "ui/card.h"

#include "platform/painter.h"

namespace quorvel::ui {

using platform::Path;

std::shared_ptr<Card> Card::configure(const CardStyle& style) {
    m_fill = style.fill;
    m_gradient = style.gradient;
    m_border = style.border;
    m_accent = style.accent;
    if (style.radius) m_radius = *style.radius;
    set_needs_display();
    return std::static_pointer_cast<Card>(shared_from_this());
}

void Card::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    double r = m_radius;
    Path path = Path::rounded_rect(b, r);
    platform::PainterScope scope(painter);
    if (m_gradient)
        painter.fill_vertical_gradient(path, m_gradient->first, m_gradient->second);
    else if (m_fill)
        painter.fill(path, *m_fill);
    if (m_accent) {
        // Only the accent is cut to the card's shape: an outline drawn under a shaped clip is
        // scan-converted against it each time, where unclipped it composites kept pixels.
        platform::PainterScope accent_scope(painter);
        painter.clip(path);
        painter.fill(Path::rect({b.x, b.y, 3, b.height}), *m_accent);
    }
    if (m_border)
        painter.stroke(Path::rounded_rect({b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1}, r),
                       *m_border, 1.0);
}

}  // namespace quorvel::ui
