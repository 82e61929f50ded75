/*
 * Fits an optional image into the view's own bounds and paints it. Each setter stores its value
 * and asks for a redraw. Painting takes its target from imageRect, which works it out afresh from
 * the frame, the image size and the scaling mode, so no cached rectangle can go stale.
 */
#include "platform/image_view.h"

#include <algorithm>

namespace quorvel::platform {

ImageView::ImageView(Rect frame) : View(frame) {}

void ImageView::setImage(std::optional<Image> image) {
    m_image = std::move(image);
    setNeedsDisplay();
}

void ImageView::setContentTintColor(std::optional<Color> tint) {
    m_tint = tint;
    setNeedsDisplay();
}

void ImageView::setImageScaling(ImageScaling s) {
    m_scaling = s;
    setNeedsDisplay();
}

// A 16 × 16 image in a 40 × 20 view has fit min(2.5, 1.25) = 1.25. ProportionallyDown keeps it 16
// × 16 at (12, 2); ProportionallyUpOrDown makes it 20 × 20 at (10, 0).
Rect ImageView::imageRect() const {
    Rect b{0, 0, frame().width, frame().height};
    if (!m_image) return {};
    Size s = m_image->size();
    // An image without area has no ratio to fit, and the divisions below need sides above zero.
    if (s.width <= 0 || s.height <= 0) return {};
    double w = s.width, h = s.height;
    double fit = std::min(b.width / w, b.height / h);
    switch (m_scaling) {
        case ImageScaling::AxesIndependently:
            return b;
        case ImageScaling::ProportionallyUpOrDown:
            w *= fit, h *= fit;
            break;
        case ImageScaling::ProportionallyDown:
            if (fit < 1) w *= fit, h *= fit;
            break;
        case ImageScaling::None:
            break;
    }
    return {(b.width - w) / 2, (b.height - h) / 2, w, h};
}

void ImageView::drawRect(Painter& painter, Rect) {
    if (!m_image) return;
    Rect r = imageRect();
    std::optional<Color> tint = m_image->isTemplate() ? m_tint : std::nullopt;
    m_image->draw(painter, r, tint);
}

}  // namespace quorvel::platform
