#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "theme/theme.h"
#include "ui/flipped_view.h"

namespace quorvel::ui {

using platform::Color;

// "No fill" as a hover colour: `.hover_color = NO_FILL`.
inline const std::optional<Color> NO_FILL{};

struct HoverOptions {
    std::function<void()> on_click{};
    // Not given: the current colour stays; NO_FILL: no fill; a colour: that colour.
    std::optional<std::optional<Color>> hover_color{};
    std::optional<double> radius{};  // kept when none
    bool enabled = true;
    bool hand = false;  // pointing-hand cursor while hovered
};

// The interactive base: notices the pointer entering and leaving, paints a rounded fill
// while hovered, can show the pointing hand, and calls a function on a click.
class HoverView : public FlippedView {
  public:
    explicit HoverView(platform::Rect frame = {});
    ~HoverView() override;

    std::shared_ptr<HoverView> configure(const HoverOptions& opts = {});

    void mouseEntered() override;
    void mouseExited() override;
    void mouseUp(const platform::MouseEvent& e) override;
    void mouseDown(const platform::MouseEvent&) override {}
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    bool is_hovered() const { return m_hovered; }
    bool is_enabled() const { return m_enabled; }
    bool has_hand() const { return m_cursor_hand; }
    bool has_click_action() const { return static_cast<bool>(m_on_click); }
    const std::optional<Color>& hover_color() const { return m_hover_color; }
    double radius() const { return m_radius; }
    void set_radius(double radius) { m_radius = radius; }
    // A click as the pointer gives it: nothing when disabled or without an action.
    void click();
    // Takes no clicks, shows no hover and no hand (a control whose action is missing).
    void make_inert();

    // Keyboard: an enabled view with a click action takes the focus; Enter and Space click.
    bool accepts_key_focus() const override;
    bool perform_key_activation() override;
    bool keyDown(const platform::KeyEvent& e, platform::KeyFocus& focus) override;
    // The focus ring, over the subviews.
    void draw_overlay(platform::Painter& painter) override;
    // A row that opens and closes (a meeting row): Right opens it, Left closes it, by a click.
    std::optional<bool> expanded() const { return m_expanded; }
    void set_expanded(std::optional<bool> expanded) { m_expanded = expanded; }
    // Left and Right step through the values (a choice row): -1 or 1.
    void set_on_step(std::function<void(int)> fn) { m_on_step = std::move(fn); }

    platform::AccessibleRole accessibility_role() const override;
    std::string accessibility_name() const override;
    void set_accessibility_name(std::string name) { m_access_name = std::move(name); }
    std::optional<bool> accessibility_expanded() const override { return m_expanded; }
    bool accessibility_enabled() const override { return m_enabled; }

    static constexpr double FOCUS_RING_WIDTH = 2;
    // A ring 1 point outside `shape` (a control with a fill of its own), rounded as it is.
    static void ring_around(platform::Rect shape, double shape_radius, platform::Rect& rect,
                            double& radius);

  protected:
    // Where the focus ring goes, in the view's own coordinates, and its corner radius: by
    // default the outer edge of the bounds, rounded as the hover fill is.
    virtual void focus_ring(platform::Rect& rect, double& radius) const;

    void set_hover_color(std::optional<Color> color) { m_hover_color = color; }

  private:
    bool m_hovered = false;
    std::function<void()> m_on_click;
    std::optional<Color> m_hover_color = theme::BG_HOVER;
    double m_radius = theme::R_ROW;
    bool m_enabled = true;
    bool m_cursor_hand = false;
    // Whether this view's hand is on the cursor stack, so it is popped exactly once.
    bool m_pushed_cursor = false;
    std::optional<bool> m_expanded;
    std::function<void(int)> m_on_step;
    std::string m_access_name;
};

}  // namespace quorvel::ui
