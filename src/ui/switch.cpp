#include "ui/switch.h"

#include "platform/painter.h"

namespace quorvel::ui {

using platform::Path;

Switch::Switch(platform::Rect frame) : HoverView(frame) {
    _hover_color = std::nullopt;
}

std::shared_ptr<Switch> Switch::setup(bool on, std::function<void(bool)> on_toggle) {
    _on = on;
    _on_toggle = std::move(on_toggle);
    configure({.on_click = [this] { _toggle(); }, .hover_color = NO_FILL, .hand = true});
    return std::static_pointer_cast<Switch>(shared_from_this());
}

void Switch::_toggle() {
    _on = !_on;
    setNeedsDisplay();
    if (_on_toggle) _on_toggle(_on);
}

void Switch::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    painter.fill(Path::rounded_rect(b, 11), _on ? theme::ACCENT : theme::white(0.14));
    double x = _on ? b.x + 18 : b.x + 2;
    painter.fill(Path::oval({x, b.y + 2, 18, 18}), theme::white(1));
}

}  // namespace quorvel::ui
