#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "ui/hover_view.h"

namespace quorvel::ui {

// A 17 × 17 rounded box, filled in its colour with a dark tick when checked.
class Checkbox : public HoverView {
  public:
    explicit Checkbox(platform::Rect frame = {});

    std::shared_ptr<Checkbox> setup(bool on, Color color, std::function<void(bool)> on_toggle = {});
    // The click: flip, redraw, report the new state.
    void toggle();
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    bool is_on() const { return m_on; }
    Color color() const { return m_color; }

    std::optional<bool> accessibility_checked() const override { return m_on; }
    platform::AccessibleRole accessibility_role() const override {
        return platform::AccessibleRole::CheckBox;
    }

  protected:
    void focus_ring(platform::Rect& rect, double& radius) const override;

  private:
    bool m_on = true;
    Color m_color = theme::ACCENT;
    std::function<void(bool)> m_on_toggle;
};

}  // namespace quorvel::ui
