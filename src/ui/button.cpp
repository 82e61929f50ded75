#include "ui/button.h"

#include "platform/painter.h"
#include "ui/label.h"

namespace quorvel::ui {

using platform::Path;

Button::Button(platform::Rect frame) : HoverView(frame) {
    set_hover_color(std::nullopt);
}

std::shared_ptr<Button> Button::setup(const std::string& title, const ButtonOptions& opts) {
    m_style = opts.style;
    Color color = theme::white(0.3);
    if (opts.enabled) {
        switch (opts.style) {
            case ButtonStyle::Primary:
                color = theme::ON_ACCENT;
                break;
            case ButtonStyle::Soft:
                color = theme::hexc("#E8EAEE");
                break;
            case ButtonStyle::Ghost:
                color = theme::TEXT_GHOST;
                break;
        }
    }
    m_title = label(title, opts.size,
                    {.weight = opts.weight.value_or(theme::MEDIUM),
                     .color = color,
                     .align = platform::TextAlignment::Center});
    double h = m_title->frame().height;
    m_title->set_frame({0, (frame().height - h) / 2, frame().width, h});
    add_subview(m_title);
    configure({.on_click = opts.on_click,
               .hover_color = NO_FILL,
               .radius = theme::R_BUTTON,
               .enabled = opts.enabled,
               .hand = opts.enabled});
    return std::static_pointer_cast<Button>(shared_from_this());
}

void Button::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    double r = radius();
    Path path = Path::rounded_rect(b, r);
    bool hovered = is_hovered() && is_enabled();
    if (m_style == ButtonStyle::Primary) {
        if (is_enabled())
            painter.fill(path, hovered ? theme::ACCENT.highlight(0.12) : theme::ACCENT);
        else
            painter.fill(path, theme::white(0.07));
    } else if (m_style == ButtonStyle::Soft) {
        painter.fill(path, hovered ? theme::BG_CONTROL_HOVER : theme::white(0.09));
    } else {
        if (hovered) painter.fill(path, theme::white(0.07));
        // A 1-wide stroke reaches 0.5 to both sides of its path, so the half-point inset keeps the
        // outline inside the bounds.
        painter.stroke(Path::rounded_rect({b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1}, r),
                       theme::BORDER_GHOST, 1.0);
    }
}

}  // namespace quorvel::ui
