#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/text_field.h"
#include "ui/hover_view.h"

namespace quorvel::ui {

struct TextLinkOptions {
    std::optional<Color> color{};  // TEXT_LABEL when none
    std::optional<Color> hover{};  // QUIT_HOVER when none
    double size = 12;
};

// A word that changes colour under the pointer ("Quit", "Remove"); exactly as large as its text.
class TextLink : public HoverView {
  public:
    explicit TextLink(platform::Rect frame = {}) : HoverView(frame) {}

    std::shared_ptr<TextLink> setup(const std::string& title, std::function<void()> on_click = {},
                                    const TextLinkOptions& opts = {});
    void mouseEntered() override;
    void mouseExited() override;

    Color base_color() const { return m_base; }
    Color hover_text_color() const { return m_hoverc; }
    const platform::TextField* title_field() const { return m_tf.get(); }

    platform::AccessibleRole accessibility_role() const override {
        return platform::AccessibleRole::Link;
    }

  protected:
    void focus_ring(platform::Rect& rect, double& radius) const override;

  private:
    Color m_base;
    Color m_hoverc;
    std::shared_ptr<platform::TextField> m_tf;
};

}  // namespace quorvel::ui
