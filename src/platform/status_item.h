#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/geometry.h"
#include "platform/image.h"

namespace quorvel::platform {

// What the icon itself shows, for the bars that draw icons and no title: the application's
// mark, a short countdown ("12", "1h", "4:59") or the mark of a meeting that has started.
struct IconFace {
    enum class Kind { Mark, Countdown, Started };
    Kind kind = Kind::Mark;
    std::string text;  // the countdown; empty otherwise
    friend bool operator==(const IconFace&, const IconFace&) = default;
};

// When the icon carries the countdown: where the bar draws no title (known by the desktop),
// always, or never.
enum class IconCountdown { Automatic, AlwaysShown, NeverShown };

// One entry of the item's own menu (a right click); an empty title is a separator.
struct StatusMenuItem {
    std::string title;
    std::function<void()> action;
};

// The application's item in the status bar: an image followed by a title. Its width follows
// the content; a click sends the action. Main thread only.
class StatusItem {
  public:
    static constexpr double IMAGE_POINTS = 18;

    virtual ~StatusItem() = default;

    // A plain title in the bar's own text colour.
    virtual void set_title(const std::string& title) = 0;
    // A title with one foreground colour over its whole length.
    virtual void set_attributed_title(const std::string& title, Color foreground) = 0;
    // The image before the title (none: the title alone); a template takes the bar's colour.
    virtual void set_image(std::optional<Image> image) = 0;
    // Target and action: called on a click.
    virtual void set_action(std::function<void()> action) = 0;
    // What the icon shows in place of the image where it carries the countdown; it takes
    // the title's colour.
    virtual void set_icon_face(IconFace face) = 0;
    virtual void set_icon_countdown(IconCountdown when) = 0;
    // The tooltip: a title line and a text under it.
    virtual void set_tooltip(const std::string& title, const std::string& text) = 0;
    // While suppressed the item offers no tooltip (the popover is shown under it); the last
    // one given comes back when it is no longer.
    virtual void set_tooltip_suppressed(bool suppressed) = 0;
    // The item's menu, in order.
    virtual void set_menu(std::vector<StatusMenuItem> items) = 0;

    virtual std::string title() const = 0;
    // The colour of an attributed title; none for a plain one.
    virtual std::optional<Color> title_color() const = 0;
    virtual std::optional<Image> image() const = 0;
    virtual IconFace icon_face() const = 0;
    // The button's bounds, in screen points, that a popover opens under.
    virtual Rect button_frame() const = 0;
};

}  // namespace quorvel::platform
