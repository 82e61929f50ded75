#pragma once
#include <memory>
#include <string>

#include "platform/text_field.h"
#include "ui/flipped_view.h"

namespace quorvel::ui {

// A small pill with an upper-cased word: blue when accented ("now", "next"), orange when
// not ("clash"). 16 high, 12 points wider than its text; the caller places it.
class Badge : public FlippedView {
  public:
    explicit Badge(platform::Rect frame = {}) : FlippedView(frame) {}
    Badge(const std::string& text, bool accent);

    void drawRect(platform::Painter& painter, platform::Rect dirty) override;

    bool is_accent() const { return m_accent; }
    const platform::TextField* label_field() const { return m_label.get(); }

  private:
    bool m_accent = false;
    std::shared_ptr<platform::TextField> m_label;
};

}  // namespace quorvel::ui
