#pragma once
#include <functional>
#include <memory>
#include <optional>

#include "theme/theme.h"
#include "ui/flipped_view.h"

namespace quorvel::ui {

using platform::Color;

// "No fill" as a hover colour: `.hover_color = NO_FILL`.
inline const std::optional<Color> NO_FILL{};

struct HoverOptions {
    std::function<void()> on_click{};
    // Not given: the current colour stays; NO_FILL: no fill; a colour: that colour.
    std::optional<std::optional<Color>> hover_color{};
    std::optional<double> radius{};  // kept when none
    bool enabled = true;
    bool hand = false;  // pointing-hand cursor while hovered
};

// The interactive base: notices the pointer entering and leaving, paints a rounded fill
// while hovered, can show the pointing hand, and calls a function on a click.
class HoverView : public FlippedView {
  public:
    explicit HoverView(platform::Rect frame = {});
    ~HoverView() override;

    std::shared_ptr<HoverView> configure(const HoverOptions& opts = {});

    void mouseEntered() override;
    void mouseExited() override;
    void mouseUp(const platform::MouseEvent& e) override;
    void mouseDown(const platform::MouseEvent&) override {}
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    bool _hovered = false;
    std::function<void()> _on_click;
    std::optional<Color> _hover_color = theme::BG_HOVER;
    double _radius = theme::R_ROW;
    bool _enabled = true;
    bool _cursor_hand = false;

  private:
    // Whether this view's hand is on the cursor stack, so it is popped exactly once.
    bool m_pushed_cursor = false;
};

}  // namespace quorvel::ui
