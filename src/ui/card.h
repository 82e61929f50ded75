#pragma once
#include <memory>
#include <optional>
#include <utility>

#include "theme/theme.h"
#include "ui/flipped_view.h"

namespace quorvel::ui {

using platform::Color;

struct CardStyle {
    std::optional<Color> fill{};
    std::optional<std::pair<Color, Color>> gradient{};  // (top, bottom); wins over fill
    std::optional<Color> border{};                      // 1-point inner border
    std::optional<double> radius{};                     // kept when none; 0 gives square corners
    std::optional<Color> accent{};                      // 3-point bar along the left edge
};

// A rounded panel: fill or vertical gradient, an accent bar clipped by the corners, and an
// inner border over it.
class Card : public FlippedView {
  public:
    explicit Card(platform::Rect frame = {}) : FlippedView(frame) {}

    // Sets every field from the style (a field not given is cleared; the radius is kept).
    std::shared_ptr<Card> configure(const CardStyle& style = {});
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    std::optional<Color> _fill;
    std::optional<std::pair<Color, Color>> _gradient;
    std::optional<Color> _border;
    double _radius = theme::R_CARD;
    std::optional<Color> _accent;
};

}  // namespace quorvel::ui
