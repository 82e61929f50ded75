#include "ui/card.h"

#include "platform/painter.h"

namespace quorvel::ui {

using platform::Path;

std::shared_ptr<Card> Card::configure(const CardStyle& style) {
    _fill = style.fill;
    _gradient = style.gradient;
    _border = style.border;
    _accent = style.accent;
    if (style.radius) _radius = *style.radius;
    setNeedsDisplay();
    return std::static_pointer_cast<Card>(shared_from_this());
}

void Card::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    double r = _radius;
    Path path = Path::rounded_rect(b, r);
    platform::PainterScope scope(painter);
    if (_gradient)
        painter.fill_vertical_gradient(path, _gradient->first, _gradient->second);
    else if (_fill)
        painter.fill(path, *_fill);
    if (_accent) {
        painter.clip(path);
        painter.fill(Path::rect({b.x, b.y, 3, b.height}), *_accent);
    }
    if (_border)
        painter.stroke(Path::rounded_rect({b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1}, r),
                       *_border, 1.0);
}

}  // namespace quorvel::ui
