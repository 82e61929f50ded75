/*
 * Paints a colour disc whose look depends on the selected flag given to setup. A click runs
 * on_pick and does not touch that flag, so showing a new choice takes another setup or a new
 * swatch.
 */
#include "ui/swatch.h"

#include "platform/painter.h"

namespace quorvel::ui {

using platform::Path;

Swatch::Swatch(platform::Rect frame) : HoverView(frame) {
    set_hover_color(std::nullopt);
}

std::shared_ptr<Swatch> Swatch::setup(Color color, bool selected, std::function<void()> on_pick) {
    m_color = color;
    m_selected = selected;
    configure({.on_click = std::move(on_pick), .hover_color = NO_FILL, .hand = true});
    return std::static_pointer_cast<Swatch>(shared_from_this());
}

void Swatch::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    // In a 20 × 20 frame the selected disc shrinks to 14; the ring covers the outer 1.5, which
    // leaves a gap of 1.5 between them.
    double inset = m_selected ? 3 : 0;
    painter.fill(Path::oval({b.x + inset, b.y + inset, b.width - 2 * inset, b.height - 2 * inset}),
                 m_color);
    if (m_selected)
        painter.stroke(Path::oval({b.x + 0.75, b.y + 0.75, b.width - 1.5, b.height - 1.5}), m_color,
                       1.5);
}

}  // namespace quorvel::ui
