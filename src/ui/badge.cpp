#include "ui/badge.h"

#include "platform/painter.h"
#include "ui/label.h"

namespace quorvel::ui {

Badge::Badge(const std::string& text, bool accent) {
    Color color = accent ? theme::NOW_TEXT : theme::CLASH_TEXT;
    m_label = label(text, 10,
                    {.weight = theme::SEMIBOLD, .color = color, .tracking = 0.4, .upper = true});
    set_frame({0, 0, m_label->frame().width + 12, 16});
    m_accent = accent;
    m_label->set_frame_origin({6, 2});
    add_subview(m_label);
}

void Badge::drawRect(platform::Painter& painter, platform::Rect) {
    painter.fill(platform::Path::rounded_rect(bounds(), 5),
                 m_accent ? theme::NOW_BG : theme::CLASH_BG);
}

}  // namespace quorvel::ui
