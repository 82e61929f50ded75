#include "platform/text_field.h"

#include <algorithm>

#include "support/text.h"

#include "platform/painter.h"

namespace quorvel::platform {

TextField::TextField(Rect frame) : View(frame) {}

void TextField::setStringValue(const std::string& text) {
    m_text = text;
    m_attributed.reset();
    m_anchor = m_caret = support::utf8_length(m_text);
    setNeedsDisplay();
}

void TextField::setAttributedStringValue(const AttributedString& value) {
    m_text = value.text;
    m_attributed = value;
    setNeedsDisplay();
}

void TextField::setFont(const Font& font) {
    m_font = font;
    setNeedsDisplay();
}

void TextField::setTextColor(const Color& color) {
    m_color = color;
    setNeedsDisplay();
}

void TextField::setPlaceholderString(const std::string& text) {
    m_placeholder = text;
    setNeedsDisplay();
}

void TextField::setAlignment(TextAlignment a) {
    m_alignment = a;
    setNeedsDisplay();
}

void TextField::setLineBreakMode(LineBreakMode mode) {
    m_line_break = mode;
    setNeedsDisplay();
}

void TextField::setWraps(bool wraps) {
    m_wraps = wraps;
    setNeedsDisplay();
}

TextStyle TextField::textStyle() const {
    TextStyle style;
    style.font = m_font;
    style.color = m_color;
    style.alignment = m_alignment;
    style.wraps = m_wraps;
    style.truncates = m_line_break == LineBreakMode::TruncatingTail;
    if (m_attributed) {
        if (m_attributed->font) style.font = *m_attributed->font;
        if (m_attributed->color) style.color = *m_attributed->color;
        style.tracking = m_attributed->kern;
    }
    return style;
}

const std::string& TextField::displayedText() const {
    return m_text;
}

Size TextField::fittedSize() const {
    return measure_line(m_text, textStyle());
}

void TextField::sizeToFit() {
    setFrameSize(fittedSize());
}

Size TextField::cellSizeForBounds(Rect b) const {
    TextStyle style = textStyle();
    if (!m_wraps) return measure_line(m_text, style);
    return {b.width, wrapped_height(m_text, style, b.width)};
}

void TextField::controlTextDidChange() {
    if (m_on_text_change) m_on_text_change(m_text);
}

void TextField::beginEditing() {
    if (m_editing) return;
    m_editing = true;
    setNeedsDisplay();
}

void TextField::endEditing() {
    if (!m_editing) return;
    m_editing = false;
    setNeedsDisplay();
}

void TextField::setSelection(std::size_t anchor, std::size_t caret) {
    std::size_t n = support::utf8_length(m_text);
    m_anchor = std::min(anchor, n);
    m_caret = std::min(caret, n);
}

void TextField::userEdited(const std::string& text) {
    userEdited(text, m_caret);
}

void TextField::userEdited(const std::string& text, std::size_t caret) {
    if (text == m_text) return;
    m_text = text;
    setSelection(caret, caret);
    if (m_attributed) m_attributed->text = text;
    setNeedsDisplay();
    controlTextDidChange();
}

void TextField::setNativeEditor(bool native) {
    m_native_editor = native;
    setNeedsDisplay();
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
    TextStyle style = textStyle();
    std::string bullets;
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
        double x =
            shown.empty() ? 0 : std::min(measure_line(shown, style).width + 1, box.width - 1);
        double h = measure_line("X", style).height;
        painter.fill(Path::rect({x, 0, 1, std::min(h, box.height)}), style.color);
    }
}

}  // namespace quorvel::platform
