/*
 * Puts one PlainField inside a rounded box and paints the frame that the field itself is told not
 * to draw. setup() creates the field from the bounds and radius of that moment; drawRect() then
 * reads the field's editor state to pick the outline, and draw_overlay() adds a ring for key
 * focus. Before setup() there is no field, so value() gives an empty text and set_value() does
 * nothing.
 */
#include "ui/field_box.h"

#include <algorithm>

#include "platform/painter.h"
#include "theme/theme.h"
#include "ui/hover_view.h"

namespace quorvel::ui {

using platform::Path;

std::shared_ptr<FieldBox> FieldBox::setup(const std::string& placeholder,
                                          const FieldOptions& opts) {
    platform::Rect b = bounds();
    m_radius = opts.radius.value_or(theme::R_FIELD);
    double line = opts.size + 6;
    // One line of text, 6 points higher than the font size: at size 12 in a 200 × 30 box the frame
    // is {12, 6, 176, 18}.
    auto f =
        std::make_shared<PlainField>(platform::Rect{12, (b.height - line) / 2, b.width - 24, line});
    f->set_bezeled(false);
    f->set_bordered(false);
    f->set_draws_background(false);
    f->set_shows_focus_ring(false);
    f->set_placeholder_string(placeholder);
    f->set_text_color(theme::TEXT_BODY);
    f->set_font(opts.monospaced ? theme::mono(opts.size)
                                : platform::Font::system(opts.size, theme::REGULAR));
    f->set_line_break_mode(platform::LineBreakMode::TruncatingTail);
    f->set_uses_single_line_mode(true);
    f->set_scrollable(true);
    f->set_on_change(opts.on_change);
    f->set_secure(opts.secure);
    add_subview(f);
    field = f;
    return std::static_pointer_cast<FieldBox>(shared_from_this());
}

std::string FieldBox::value() const {
    return field ? field->string_value() : std::string();
}

void FieldBox::set_value(const std::optional<std::string>& text) {
    if (field) field->set_string_value(text.value_or(""));
}

void FieldBox::drawRect(platform::Painter& painter, platform::Rect) {
    platform::Rect b = bounds();
    double r = m_radius;
    painter.fill(Path::rounded_rect(b, r), theme::BG_FIELD);
    bool editing = field && field->has_editor();
    // Inset by half of the 1.5-point accent stroke, so that stroke ends exactly on the bounds; the
    // 1-point one stops a quarter point short.
    Path outline = Path::rounded_rect({b.x + 0.75, b.y + 0.75, b.width - 1.5, b.height - 1.5}, r);
    if (editing)
        painter.stroke(outline, theme::ACCENT.with_alpha(0.6), 1.5);
    else
        painter.stroke(outline, theme::BORDER_FIELD, 1.0);
}

void FieldBox::draw_overlay(platform::Painter& painter) {
    FlippedView::draw_overlay(painter);
    if (!field || !field->has_key_focus()) return;
    // Around the box, 3 points out: its own outline shows the editing.
    platform::Rect r;
    double radius = 0;
    HoverView::ring_around(bounds(), m_radius, r, radius);
    painter.stroke(Path::rounded_rect(r, radius), theme::ACCENT, HoverView::FOCUS_RING_WIDTH);
}

}  // namespace quorvel::ui
