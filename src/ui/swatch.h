#pragma once
#include <functional>
#include <memory>

#include "ui/hover_view.h"

namespace quorvel::ui {

// A 20 × 20 colour disc; the chosen one is smaller, inside a ring of its colour.
class Swatch : public HoverView {
  public:
    explicit Swatch(platform::Rect frame = {});

    // A click calls on_pick and leaves `_selected` to the rebuild that follows.
    std::shared_ptr<Swatch> setup(Color color, bool selected, std::function<void()> on_pick = {});
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    Color _color = theme::ACCENT;
    bool _selected = false;
};

}  // namespace quorvel::ui
