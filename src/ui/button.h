#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/text_field.h"
#include "support/error.h"
#include "ui/hover_view.h"

namespace quorvel::ui {

using support::Error;
QUORVEL_DEFINE_ERROR(StyleError, Error);

struct ButtonOptions {
    std::string style = "soft";  // "primary", "soft" or "ghost"
    std::function<void()> on_click{};
    bool enabled = true;
    double size = 13;
    std::optional<platform::FontWeight> weight{};  // MEDIUM when none
};

// A drawn button with a centred title; made at its final frame, then set up.
class Button : public HoverView {
  public:
    explicit Button(platform::Rect frame = {});

    // Throws StyleError for a style other than the three.
    std::shared_ptr<Button> setup(const std::string& title, const ButtonOptions& opts = {});
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    const std::string& style() const { return m_style; }
    const platform::TextField* title_field() const { return m_title.get(); }

  private:
    std::string m_style = "soft";
    std::shared_ptr<platform::TextField> m_title;
};

}  // namespace quorvel::ui
