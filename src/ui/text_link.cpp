#include "ui/text_link.h"

#include "ui/label.h"

namespace quorvel::ui {

std::shared_ptr<TextLink> TextLink::setup(const std::string& title, std::function<void()> on_click,
                                          const TextLinkOptions& opts) {
    _base = opts.color.value_or(theme::TEXT_LABEL);
    _hoverc = opts.hover.value_or(theme::QUIT_HOVER);
    _tf = label(title, opts.size, {.weight = theme::REGULAR, .color = _base});
    setFrameSize(_tf->frame().size());
    _tf->setFrameOrigin({0, 0});
    addSubview(_tf);
    configure({.on_click = std::move(on_click), .hover_color = NO_FILL, .hand = true});
    return std::static_pointer_cast<TextLink>(shared_from_this());
}

void TextLink::mouseEntered() {
    HoverView::mouseEntered();
    if (_tf) _tf->setTextColor(_hoverc);
}

void TextLink::mouseExited() {
    HoverView::mouseExited();
    if (_tf) _tf->setTextColor(_base);
}

}  // namespace quorvel::ui
