#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "ui/hover_view.h"

namespace quorvel::ui {

// An on/off switch, 38 × 22: a pill track and a white knob.
class Switch : public HoverView {
  public:
    explicit Switch(platform::Rect frame = {});

    std::shared_ptr<Switch> setup(bool on, std::function<void(bool)> on_toggle = {});
    // The click: flip, redraw, report the new position.
    void toggle();
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    bool is_on() const { return m_on; }
    void set_on_toggle(std::function<void(bool)> on_toggle) { m_on_toggle = std::move(on_toggle); }

    // Space flips it; Left turns it off, Right on.
    bool keyDown(const platform::KeyEvent& e, platform::KeyFocus& focus) override;
    std::optional<bool> accessibility_checked() const override { return m_on; }
    platform::AccessibleRole accessibility_role() const override {
        return platform::AccessibleRole::Switch;
    }

  protected:
    void focus_ring(platform::Rect& rect, double& radius) const override;

  private:
    bool m_on = false;
    std::function<void(bool)> m_on_toggle;
};

}  // namespace quorvel::ui
