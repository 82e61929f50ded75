/*
 * Keeps a field's text, look and selection, and measures and paints them with measure_line,
 * wrapped_height and draw_text. The setters of text and look store a value and ask for a repaint;
 * measuring and drawing both take their style from text_style, so attributed values count in each.
 * A user's edit enters through user_edited, which updates text and selection before
 * controlTextDidChange passes the text to the stored callback. begin_editing and end_editing
 * switch the flag that makes drawRect add a caret.
 */
#include "platform/text_field.h"

#include <algorithm>

#include "support/text.h"

#include "platform/painter.h"

namespace quorvel::platform {

TextField::TextField(Rect frame) : View(frame) {}

void TextField::set_string_value(const std::string& text) {
    m_text = text;
    m_attributed.reset();
    m_anchor = m_caret = support::utf8_length(m_text);
    set_needs_display();
}

void TextField::set_attributed_string_value(const AttributedString& value) {
    m_text = value.text;
    m_attributed = value;
    set_needs_display();
}

void TextField::set_font(const Font& font) {
    m_font = font;
    set_needs_display();
}

void TextField::set_text_color(const Color& color) {
    m_color = color;
    set_needs_display();
}

void TextField::set_placeholder_string(const std::string& text) {
    m_placeholder = text;
    set_needs_display();
}

void TextField::set_alignment(TextAlignment a) {
    m_alignment = a;
    set_needs_display();
}

void TextField::set_line_break_mode(LineBreakMode mode) {
    m_line_break = mode;
    set_needs_display();
}

void TextField::set_wraps(bool wraps) {
    m_wraps = wraps;
    set_needs_display();
}

TextStyle TextField::text_style() const {
    TextStyle style;
    style.font = m_font;
    style.color = m_color;
    style.alignment = m_alignment;
    style.wraps = m_wraps;
    style.truncates = m_line_break == LineBreakMode::TruncatingTail;
    // Font and colour fall back to the field's own when the attributed value leaves them out;
    // letter spacing comes from here alone.
    if (m_attributed) {
        if (m_attributed->font) style.font = *m_attributed->font;
        if (m_attributed->color) style.color = *m_attributed->color;
        style.tracking = m_attributed->kern;
    }
    return style;
}

const std::string& TextField::displayed_text() const {
    return m_text;
}

Size TextField::fitted_size() const {
    return measure_line(m_text, text_style());
}

void TextField::size_to_fit() {
    set_frame_size(fitted_size());
}

Size TextField::cell_size_for_bounds(Rect b) const {
    TextStyle style = text_style();
    if (!m_wraps) return measure_line(m_text, style);
    return {b.width, wrapped_height(m_text, style, b.width)};
}

void TextField::controlTextDidChange() {
    if (m_on_text_change) m_on_text_change(m_text);
}

void TextField::begin_editing() {
    if (m_editing) return;
    m_editing = true;
    set_needs_display();
}

void TextField::end_editing() {
    if (!m_editing) return;
    m_editing = false;
    set_needs_display();
}

void TextField::set_selection(std::size_t anchor, std::size_t caret) {
    // Positions count characters, not bytes, and are cut to the text's length: on "abc" a caret of
    // 9 becomes 3.
    std::size_t n = support::utf8_length(m_text);
    m_anchor = std::min(anchor, n);
    m_caret = std::min(caret, n);
}

void TextField::user_edited(const std::string& text) {
    user_edited(text, m_caret);
}

void TextField::user_edited(const std::string& text, std::size_t caret) {
    if (text == m_text) return;
    m_text = text;
    // Must follow the new m_text, whose length limits the caret, and precede the callback, which
    // may read the selection.
    set_selection(caret, caret);
    if (m_attributed) m_attributed->text = text;
    set_needs_display();
    controlTextDidChange();
}

void TextField::set_native_editor(bool native) {
    m_native_editor = native;
    set_needs_display();
}

void TextField::mouseDown(const MouseEvent& e) {
    if (!m_editable) View::mouseDown(e);
}

void TextField::mouseUp(const MouseEvent& e) {
    if (!m_editable) View::mouseUp(e);
}

void TextField::drawRect(Painter& painter, Rect) {
    if (m_native_editor) return;
    Rect box{0, 0, frame().width, frame().height};
    TextStyle style = text_style();
    std::string bullets;
    // UTF-8 continuation bytes (10xxxxxx) are skipped, so the two bytes of "é" give one bullet.
    if (m_secure)
        for (unsigned char c : m_text)
            if ((c & 0xC0) != 0x80) bullets += "\u2022";
    const std::string& shown = m_secure ? bullets : m_text;
    if (shown.empty()) {
        if (!m_placeholder.empty()) {
            TextStyle ph = style;
            ph.color = style.color.with_alpha(style.color.a * 0.35);
            ph.tracking.reset();
            draw_text(painter, m_placeholder, ph, box);
        }
    } else if (m_editing && !m_wraps) {
        // While typing, a long text scrolls sideways so its end (where the caret is) shows.
        Size natural = measure_line(shown, style);
        Rect line = box;
        // With text 150 wide in a box of 100, overflow is 52: the line starts at -52 and
        // left-aligned text ends at 98, leaving 2 points for the caret.
        double overflow = natural.width + 2 - box.width;
        if (overflow > 0) {
            line.x -= overflow;
            line.width = natural.width + 2;
        }
        PainterScope scope(painter);
        painter.clip(Path::rect(box));
        draw_text(painter, shown, style, line);
    } else {
        draw_text(painter, shown, style, box);
    }
    if (m_editing) {
        // The caret stands 1 point past the text but stays inside the box: for the widths 150 and
        // 100 it is min(151, 99) = 99, just after the scrolled text.
        double x =
            shown.empty() ? 0 : std::min(measure_line(shown, style).width + 1, box.width - 1);
        // Measured on a fixed letter, so an empty field still gets a caret one line high.
        double h = measure_line("X", style).height;
        painter.fill(Path::rect({x, 0, 1, std::min(h, box.height)}), style.color);
    }
}

}  // namespace quorvel::platform
