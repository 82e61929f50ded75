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
    Color color;
    if (opts.style == "primary")
        color = opts.enabled ? theme::ON_ACCENT : theme::white(0.3);
    else if (opts.style == "soft")
        color = opts.enabled ? theme::hexc("#E8EAEE") : theme::white(0.3);
    else if (opts.style == "ghost")
        color = opts.enabled ? theme::TEXT_GHOST : theme::white(0.3);
    else
        throw StyleError("unknown button style: " + opts.style);
    m_title =
        label(title, opts.size,
              {.weight = opts.weight.value_or(theme::MEDIUM), .color = color, .align = "center"});
    double h = m_title->frame().height;
    m_title->setFrame({0, (frame().height - h) / 2, frame().width, h});
    addSubview(m_title);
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
    if (m_style == "primary") {
        if (is_enabled())
            painter.fill(path, hovered ? theme::ACCENT.highlight(0.12) : theme::ACCENT);
        else
            painter.fill(path, theme::white(0.07));
    } else if (m_style == "soft") {
        painter.fill(path, hovered ? theme::BG_CONTROL_HOVER : theme::white(0.09));
    } else {
        if (hovered) painter.fill(path, theme::white(0.07));
        painter.stroke(Path::rounded_rect({b.x + 0.5, b.y + 0.5, b.width - 1, b.height - 1}, r),
                       theme::BORDER_GHOST, 1.0);
    }
}

}  // namespace quorvel::ui
