#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/status_item.h"

struct _GDBusConnection;

namespace quorvel::platform::gtk {

// The status item on a Linux desktop. No tray can colour a text title, so it is a
// StatusNotifierItem: the title becomes the label that label-showing bars display, and in
// the two alert phases (a coloured title) the icon itself takes the title's colour. Where
// the bar shows no label, the icon carries the countdown. Where no bar takes
// StatusNotifierItems (or there is no session bus), a plain tray icon stands in. Main
// thread only.
class GtkStatusItem : public StatusItem {
  public:
    // The session bus, or none.
    explicit GtkStatusItem(_GDBusConnection* bus);
    ~GtkStatusItem() override;
    GtkStatusItem(const GtkStatusItem&) = delete;
    GtkStatusItem& operator=(const GtkStatusItem&) = delete;

    void setTitle(const std::string& title) override;
    void setAttributedTitle(const std::string& title, Color foreground) override;
    void setImage(std::optional<Image> image) override;
    void setAction(std::function<void()> action) override;
    void setIconFace(IconFace face) override;
    void setIconCountdown(IconCountdown when) override;
    void setToolTip(const std::string& title, const std::string& text) override;
    void setToolTipSuppressed(bool suppressed) override;
    void setMenu(std::vector<StatusMenuItem> items) override;

    std::string title() const override;
    std::optional<Color> titleColor() const override;
    std::optional<Image> image() const override;
    IconFace iconFace() const override;
    // Where the last click came from, in screen points.
    Rect buttonFrame() const override;
    // The point a status bar gave with the last click, in points; none when the bar gave
    // none or the click came from elsewhere (then the pointer stands in).
    std::optional<Point> barPoint() const;

    // The icon carries the countdown now (by the setting, the desktop and the bar).
    bool countdownInIcon() const;
    // Told after every change of the title.
    void setOnTitleChange(std::function<void()> fn);

    // A click at a screen point (in points): sends the action, unless the click is the one
    // that just closed the popover by landing outside it.
    void activateAt(Point point);
    // A click where the pointer is (a status bar's click handler, `quorvel toggle`).
    void activateAtPointer();

    // A status bar shows the StatusNotifierItem (otherwise the fallback icon stands in).
    bool shownByStatusBar() const;
    // The item's name on the session bus, empty without one.
    std::string busName() const;

    // The colour a template image and the countdown take outside the alert phases: light on
    // the dark panels most desktops have, dark on a light one.
    static constexpr Color BAR_TEXT{0.9, 0.9, 0.9, 1};
    static constexpr Color BAR_TEXT_ON_LIGHT{0.16, 0.16, 0.18, 1};

    struct Impl;

  private:
    void activate_anchored();
    std::unique_ptr<Impl> m;
};

}  // namespace quorvel::platform::gtk
