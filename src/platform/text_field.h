#pragma once
#include <functional>
#include <optional>
#include <string>

#include "platform/color.h"
#include "platform/font.h"
#include "platform/text.h"
#include "platform/view.h"

namespace quorvel::platform {

enum class LineBreakMode { TruncatingTail, Clipping, WordWrapping };

// Text with one font, one colour and letter spacing over its whole length.
struct AttributedString {
    std::string text{};
    std::optional<double> kern{};
    std::optional<Font> font{};
    std::optional<Color> color{};
};

// A label or an editable one-line field. The text is drawn from the top-left of the bounds.
// While the field has the keyboard focus it "has an editor"; on the desktop a native entry
// stands over it and the field does not draw its own text.
class TextField : public View {
  public:
    explicit TextField(Rect frame = {});

    const std::string& stringValue() const { return m_text; }
    // Replaces the text (and drops any attributed text); never reports a change.
    void setStringValue(const std::string& text);
    const std::optional<AttributedString>& attributedStringValue() const { return m_attributed; }
    void setAttributedStringValue(const AttributedString& value);

    const Font& font() const { return m_font; }
    void setFont(const Font& font);
    const Color& textColor() const { return m_color; }
    void setTextColor(const Color& color);
    const std::string& placeholderString() const { return m_placeholder; }
    void setPlaceholderString(const std::string& text);
    TextAlignment alignment() const { return m_alignment; }
    void setAlignment(TextAlignment a);
    LineBreakMode lineBreakMode() const { return m_line_break; }
    void setLineBreakMode(LineBreakMode mode);
    bool wraps() const { return m_wraps; }
    void setWraps(bool wraps);
    bool isScrollable() const { return m_scrollable; }
    void setScrollable(bool s) { m_scrollable = s; }
    bool usesSingleLineMode() const { return m_single_line; }
    void setUsesSingleLineMode(bool s) { m_single_line = s; }

    bool isEditable() const { return m_editable; }
    void setEditable(bool e) { m_editable = e; }
    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool s) { m_selectable = s; }
    bool isBezeled() const { return m_bezeled; }
    void setBezeled(bool b) { m_bezeled = b; }
    bool isBordered() const { return m_bordered; }
    void setBordered(bool b) { m_bordered = b; }
    bool drawsBackground() const { return m_draws_background; }
    void setDrawsBackground(bool d) { m_draws_background = d; }
    bool showsFocusRing() const { return m_focus_ring; }
    void setShowsFocusRing(bool f) { m_focus_ring = f; }
    // A password's field: its text is drawn (and shown by a native entry) as bullets.
    bool isSecure() const { return m_secure; }
    void setSecure(bool s) { m_secure = s; }

    // The one-line size of the current text (letter spacing included), then the frame takes it.
    Size fittedSize() const;
    void sizeToFit();
    // The size the text needs inside `bounds`: wrapped to its width when the field wraps.
    Size cellSizeForBounds(Rect bounds) const;
    // The style the field's text is drawn with (attributed values win over plain ones).
    TextStyle textStyle() const;
    const std::string& displayedText() const;

    // True while the field has the keyboard focus (AppKit's currentEditor).
    bool hasEditor() const { return m_editing; }
    // The selection, in characters: where it was started and where the caret is (equal for
    // a bare caret). A new text puts the caret at its end.
    std::size_t selectionAnchor() const { return m_anchor; }
    std::size_t caret() const { return m_caret; }
    void setSelection(std::size_t anchor, std::size_t caret);

    bool acceptsKeyFocus() const override { return m_editable && !isHidden(); }
    AccessibleRole accessibilityRole() const override {
        return m_editable ? AccessibleRole::Text : View::accessibilityRole();
    }
    // Told after every edit the user makes; never for setStringValue.
    virtual void controlTextDidChange();
    void setOnTextChange(std::function<void(const std::string&)> fn) {
        m_on_text_change = std::move(fn);
    }

    // Called by the hosts: focus moves in or out, the user changed the text.
    void beginEditing();
    void endEditing();
    void userEdited(const std::string& text);
    // An edit that leaves the caret at `caret` (set before anyone is told of the change).
    void userEdited(const std::string& text, std::size_t caret);
    // A native entry (the desktop's) stands over the field and draws the text itself.
    void setNativeEditor(bool native);
    bool hasNativeEditor() const { return m_native_editor; }

    void drawRect(Painter& painter, Rect dirty) override;
    // An editable field keeps its presses (they focus it); a label passes them on.
    void mouseDown(const MouseEvent& e) override;
    void mouseUp(const MouseEvent& e) override;

  private:
    std::string m_text;
    std::optional<AttributedString> m_attributed;
    std::string m_placeholder;
    Font m_font = Font::system(13);
    Color m_color{0, 0, 0, 1};
    TextAlignment m_alignment = TextAlignment::Natural;
    LineBreakMode m_line_break = LineBreakMode::Clipping;
    bool m_wraps = false;
    bool m_scrollable = false;
    bool m_single_line = false;
    bool m_editable = true;
    bool m_selectable = true;
    bool m_bezeled = true;
    bool m_bordered = false;
    bool m_draws_background = false;
    bool m_focus_ring = true;
    bool m_secure = false;
    bool m_editing = false;
    bool m_native_editor = false;
    std::size_t m_anchor = 0, m_caret = 0;
    std::function<void(const std::string&)> m_on_text_change;
};

}  // namespace quorvel::platform
