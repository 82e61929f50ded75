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

    const std::optional<Color>& fill() const { return m_fill; }
    const std::optional<std::pair<Color, Color>>& gradient() const { return m_gradient; }
    const std::optional<Color>& border() const { return m_border; }
    double radius() const { return m_radius; }
    const std::optional<Color>& accent() const { return m_accent; }

  private:
    std::optional<Color> m_fill;
    std::optional<std::pair<Color, Color>> m_gradient;
    std::optional<Color> m_border;
    double m_radius = theme::R_CARD;
    std::optional<Color> m_accent;
};

}  // namespace quorvel::ui
