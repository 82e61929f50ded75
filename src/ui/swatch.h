#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "ui/hover_view.h"

namespace quorvel::ui {

// A 20 × 20 colour disc; the chosen one is smaller, inside a ring of its colour.
class Swatch : public HoverView {
  public:
    explicit Swatch(platform::Rect frame = {});

    // A click calls on_pick and leaves the selection to the rebuild that follows.
    std::shared_ptr<Swatch> setup(Color color, bool selected, std::function<void()> on_pick = {});
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    Color color() const { return m_color; }
    bool is_selected() const { return m_selected; }

    // The swatches of one palette are one stop of Tab (the chosen one); the arrows pick.
    bool is_tab_stop() const override;
    bool keyDown(const platform::KeyEvent& e, platform::KeyFocus& focus) override;
    std::optional<bool> accessibility_checked() const override { return m_selected; }
    platform::AccessibleRole accessibility_role() const override {
        return platform::AccessibleRole::RadioButton;
    }

  protected:
    void focus_ring(platform::Rect& rect, double& radius) const override;

  private:
    Color m_color = theme::ACCENT;
    bool m_selected = false;
};

}  // namespace quorvel::ui
