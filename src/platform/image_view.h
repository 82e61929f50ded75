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
    void setImage(std::optional<Image> image);
    std::optional<Color> contentTintColor() const { return m_tint; }
    void setContentTintColor(std::optional<Color> tint);
    ImageScaling imageScaling() const { return m_scaling; }
    void setImageScaling(ImageScaling s);
    // Where the image lands inside the bounds under the current scaling.
    Rect imageRect() const;

    void drawRect(Painter& painter, Rect dirty) override;

  private:
    std::optional<Image> m_image;
    std::optional<Color> m_tint;
    ImageScaling m_scaling = ImageScaling::ProportionallyDown;
};

}  // namespace quorvel::platform
