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

    void set_title(const std::string& title) override;
    void set_attributed_title(const std::string& title, Color foreground) override;
    void set_image(std::optional<Image> image) override;
    void set_action(std::function<void()> action) override;
    void set_icon_face(IconFace face) override;
    void set_icon_countdown(IconCountdown when) override;
    void set_tooltip(const std::string& title, const std::string& text) override;
    void set_tooltip_suppressed(bool suppressed) override;
    void set_menu(std::vector<StatusMenuItem> items) override;

    std::string title() const override;
    std::optional<Color> title_color() const override;
    std::optional<Image> image() const override;
    IconFace icon_face() const override;
    // Where the last click came from, in screen points.
    Rect button_frame() const override;
    // The point a status bar gave with the last click, in points; none when the bar gave
    // none or the click came from elsewhere (then the pointer stands in).
    std::optional<Point> bar_point() const;

    // The icon carries the countdown now (by the setting, the desktop and the bar).
    bool countdown_in_icon() const;
    // Told after every change of the title.
    void set_on_title_change(std::function<void()> fn);

    // A click at a screen point (in points): sends the action, unless the click is the one
    // that just closed the popover by landing outside it.
    void activate_at(Point point);
    // A click where the pointer is (a status bar's click handler without a position).
    void activate_at_pointer();
    // A request that comes from elsewhere than the item (`quorvel toggle`): the pointer may be
    // anywhere. The popover goes by the item where its place is known (the tray icon's
    // geometry, the point a bar gave with its latest click), else it has no anchor.
    void activate_from_elsewhere();
    // Whether button_frame() stands for the item; without, it is only where the pointer is.
    bool anchor_known() const;

    // A status bar shows the StatusNotifierItem (otherwise the fallback icon stands in).
    bool shown_by_status_bar() const;
    // The item's name on the session bus, empty without one.
    std::string bus_name() const;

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
