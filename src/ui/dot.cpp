/*
 * Fills the oval that fits the bounds, so a frame that is not square gives an ellipse.
 */
#include "ui/dot.h"

#include "platform/painter.h"

namespace quorvel::ui {

void Dot::drawRect(platform::Painter& painter, platform::Rect) {
    painter.fill(platform::Path::oval(bounds()), m_color);
}

}  // namespace quorvel::ui
