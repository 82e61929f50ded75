#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/text_field.h"
#include "ui/hover_view.h"

namespace quorvel::ui {

// Primary: accent fill; soft: a faint fill; ghost: an outline only.
enum class ButtonStyle { Primary, Soft, Ghost };

struct ButtonOptions {
    ButtonStyle style = ButtonStyle::Soft;
    std::function<void()> on_click{};
    bool enabled = true;
    double size = 13;
    std::optional<platform::FontWeight> weight{};  // MEDIUM when none
};

// A drawn button with a centred title; made at its final frame, then set up.
class Button : public HoverView {
  public:
    explicit Button(platform::Rect frame = {});

    std::shared_ptr<Button> setup(const std::string& title, const ButtonOptions& opts = {});
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    ButtonStyle style() const { return m_style; }
    const platform::TextField* title_field() const { return m_title.get(); }
    // A button is one, with or without its action at hand.
    platform::AccessibleRole accessibility_role() const override {
        return platform::AccessibleRole::PushButton;
    }

  protected:
    // Outside the button: its fill may be the ring's own colour.
    void focus_ring(platform::Rect& rect, double& radius) const override {
        ring_around(bounds(), this->radius(), rect, radius);
    }

  private:
    ButtonStyle m_style = ButtonStyle::Soft;
    std::shared_ptr<platform::TextField> m_title;
};

}  // namespace quorvel::ui
