#pragma once
#include <optional>

#include "platform/image.h"
#include "platform/view.h"

namespace quorvel::platform {

enum class ImageScaling { ProportionallyUpOrDown, ProportionallyDown, AxesIndependently, None };

// Shows an image in its bounds, centred; a template image takes the tint colour.
class ImageView : public View {
  public:
    explicit ImageView(Rect frame = {});

    const std::optional<Image>& image() const { return m_image; }
    void set_image(std::optional<Image> image);
    std::optional<Color> content_tint_color() const { return m_tint; }
    void set_content_tint_color(std::optional<Color> tint);
    ImageScaling image_scaling() const { return m_scaling; }
    void set_image_scaling(ImageScaling s);
    // Where the image lands inside the bounds under the current scaling.
    Rect image_rect() const;

    void drawRect(Painter& painter, Rect dirty) override;

  private:
    std::optional<Image> m_image;
    std::optional<Color> m_tint;
    ImageScaling m_scaling = ImageScaling::ProportionallyDown;
};

}  // namespace quorvel::platform
