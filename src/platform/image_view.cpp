/*
 * Places an image in the view's bounds by the scaling mode and draws it there. Each setter asks
 * for a redraw, and image_rect() works the placement out afresh from the current frame and image
 * size.
 */
#include "platform/image_view.h"

#include <algorithm>

namespace quorvel::platform {

ImageView::ImageView(Rect frame) : View(frame) {}

void ImageView::set_image(std::optional<Image> image) {
    m_image = std::move(image);
    set_needs_display();
}

void ImageView::set_content_tint_color(std::optional<Color> tint) {
    m_tint = tint;
    set_needs_display();
}

void ImageView::set_image_scaling(ImageScaling s) {
    m_scaling = s;
    set_needs_display();
}

Rect ImageView::image_rect() const {
    Rect b{0, 0, frame().width, frame().height};
    if (!m_image) return {};
    Size s = m_image->size();
    if (s.width <= 0 || s.height <= 0) return {};
    double w = s.width, h = s.height;
    // The largest factor at which both sides fit: a 200 × 200 image in a 100 × 50 view gives 0.25,
    // so it lands as 50 × 50 at x 25, y 0.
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
    // Unscaled images larger than the view get a negative origin and overhang both sides equally.
    return {(b.width - w) / 2, (b.height - h) / 2, w, h};
}

void ImageView::drawRect(Painter& painter, Rect) {
    if (!m_image) return;
    Rect r = image_rect();
    std::optional<Color> tint = m_image->is_template() ? m_tint : std::nullopt;
    m_image->draw(painter, r, tint);
}

}  // namespace quorvel::platform
