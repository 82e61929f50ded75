/*
 * Wraps a label in a clickable view without a hover fill: the two colours stored by setup() are
 * swapped on the text as the pointer enters and leaves.
 */
#include "ui/text_link.h"

#include "ui/label.h"

namespace quorvel::ui {

std::shared_ptr<TextLink> TextLink::setup(const std::string& title, std::function<void()> on_click,
                                          const TextLinkOptions& opts) {
    m_base = opts.color.value_or(theme::TEXT_LABEL);
    m_hoverc = opts.hover.value_or(theme::QUIT_HOVER);
    m_tf = label(title, opts.size, {.weight = theme::REGULAR, .color = m_base});
    // The link takes the label's fitted size, so of the constructor's frame only the origin lasts.
    set_frame_size(m_tf->frame().size());
    m_tf->set_frame_origin({0, 0});
    add_subview(m_tf);
    configure({.on_click = std::move(on_click), .hover_color = NO_FILL, .hand = true});
    return std::static_pointer_cast<TextLink>(shared_from_this());
}

void TextLink::mouseEntered() {
    HoverView::mouseEntered();
    if (m_tf) m_tf->set_text_color(m_hoverc);
}

void TextLink::mouseExited() {
    HoverView::mouseExited();
    if (m_tf) m_tf->set_text_color(m_base);
}

// Around the text, with room to breathe.
void TextLink::focus_ring(platform::Rect& rect, double& radius) const {
    platform::Rect b = bounds();
    // A 40 × 18 text gets a 48 × 22 ring path starting at -4, -2.
    rect = {b.x - 4, b.y - 2, b.width + 8, b.height + 4};
    radius = 4;
}

}  // namespace quorvel::ui
