#pragma once
#include "platform/color.h"
#include "platform/view.h"

namespace quorvel::ui {

// A disc in its colour, inscribed in the bounds.
class Dot : public platform::View {
  public:
    Dot(platform::Rect frame, platform::Color color) : platform::View(frame), m_color(color) {}
    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    platform::Color color() const { return m_color; }

  private:
    platform::Color m_color;
};

}  // namespace quorvel::ui
