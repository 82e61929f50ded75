/*
 * Centres a symbol in a hover view and switches its tint along with the base's hover handling;
 * with an unknown symbol name the button stays clickable but shows no icon.
 */
#include "ui/icon_button.h"

#include "ui/label.h"

namespace quorvel::ui {

std::shared_ptr<IconButton> IconButton::setup(const std::string& symbol_name,
                                              std::function<void()> on_click, double size) {
    if (auto icon = symbol(symbol_name, size, theme::TEXT_SECONDARY)) {
        platform::Size s = icon->frame().size();
        // The icon is size + 4 square: 15 in a 28 × 28 frame gives 19 and an origin of 4.5, 4.5.
        icon->set_frame_origin({(frame().width - s.width) / 2, (frame().height - s.height) / 2});
        add_subview(icon);
        m_icon = icon;
    }
    configure({.on_click = std::move(on_click),
               .hover_color = theme::white(0.09),
               .radius = theme::R_SMALL,
               .hand = true});
    return std::static_pointer_cast<IconButton>(shared_from_this());
}

void IconButton::mouseEntered() {
    HoverView::mouseEntered();
    if (m_icon) m_icon->set_content_tint_color(theme::white(1));
}

void IconButton::mouseExited() {
    HoverView::mouseExited();
    if (m_icon) m_icon->set_content_tint_color(theme::TEXT_SECONDARY);
}

}  // namespace quorvel::ui
