#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace quorvel::platform {

// The application's item in the status bar: an image followed by a title. Its width follows
// the content; a click sends the action. Main thread only.
class StatusItem {
  public:
    static constexpr double IMAGE_POINTS = 18;

    virtual ~StatusItem() = default;

    // A plain title in the bar's own text colour.
    virtual void setTitle(const std::string& title) = 0;
    // A title with one foreground colour over its whole length.
    virtual void setAttributedTitle(const std::string& title, Color foreground) = 0;
    // The image before the title (none: the title alone); a template takes the bar's colour.
    virtual void setImage(std::optional<Image> image) = 0;
    // Target and action: called on a click.
    virtual void setAction(std::function<void()> action) = 0;

    virtual std::string title() const = 0;
    // The colour of an attributed title; none for a plain one.
    virtual std::optional<Color> titleColor() const = 0;
    virtual std::optional<Image> image() const = 0;
    // The button's bounds, in screen points, that a popover opens under.
    virtual Rect buttonFrame() const = 0;
};

}  // namespace quorvel::platform
