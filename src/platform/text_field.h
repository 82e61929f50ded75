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

    const std::string& string_value() const { return m_text; }
    // Replaces the text (and drops any attributed text); never reports a change.
    void set_string_value(const std::string& text);
    const std::optional<AttributedString>& attributed_string_value() const { return m_attributed; }
    void set_attributed_string_value(const AttributedString& value);

    const Font& font() const { return m_font; }
    void set_font(const Font& font);
    const Color& text_color() const { return m_color; }
    void set_text_color(const Color& color);
    const std::string& placeholder_string() const { return m_placeholder; }
    void set_placeholder_string(const std::string& text);
    TextAlignment alignment() const { return m_alignment; }
    void set_alignment(TextAlignment a);
    LineBreakMode line_break_mode() const { return m_line_break; }
    void set_line_break_mode(LineBreakMode mode);
    bool wraps() const { return m_wraps; }
    void set_wraps(bool wraps);
    bool is_scrollable() const { return m_scrollable; }
    void set_scrollable(bool s) { m_scrollable = s; }
    bool uses_single_line_mode() const { return m_single_line; }
    void set_uses_single_line_mode(bool s) { m_single_line = s; }

    bool is_editable() const { return m_editable; }
    void set_editable(bool e) { m_editable = e; }
    bool is_selectable() const { return m_selectable; }
    void set_selectable(bool s) { m_selectable = s; }
    bool is_bezeled() const { return m_bezeled; }
    void set_bezeled(bool b) { m_bezeled = b; }
    bool is_bordered() const { return m_bordered; }
    void set_bordered(bool b) { m_bordered = b; }
    bool draws_background() const { return m_draws_background; }
    void set_draws_background(bool d) { m_draws_background = d; }
    bool shows_focus_ring() const { return m_focus_ring; }
    void set_shows_focus_ring(bool f) { m_focus_ring = f; }
    // A password's field: its text is drawn (and shown by a native entry) as bullets.
    bool is_secure() const { return m_secure; }
    void set_secure(bool s) { m_secure = s; }

    // The one-line size of the current text (letter spacing included), then the frame takes it.
    Size fitted_size() const;
    void size_to_fit();
    // The size the text needs inside `bounds`: wrapped to its width when the field wraps.
    Size cell_size_for_bounds(Rect bounds) const;
    // The style the field's text is drawn with (attributed values win over plain ones).
    TextStyle text_style() const;
    const std::string& displayed_text() const;

    // True while the field has the keyboard focus (AppKit's currentEditor).
    bool has_editor() const { return m_editing; }
    // The selection, in characters: where it was started and where the caret is (equal for
    // a bare caret). A new text puts the caret at its end.
    std::size_t selection_anchor() const { return m_anchor; }
    std::size_t caret() const { return m_caret; }
    void set_selection(std::size_t anchor, std::size_t caret);

    bool accepts_key_focus() const override { return m_editable && !is_hidden(); }
    AccessibleRole accessibility_role() const override {
        return m_editable ? AccessibleRole::Text : View::accessibility_role();
    }
    // Told after every edit the user makes; never for set_string_value.
    virtual void controlTextDidChange();
    void set_on_text_change(std::function<void(const std::string&)> fn) {
        m_on_text_change = std::move(fn);
    }

    // Called by the hosts: focus moves in or out, the user changed the text.
    void begin_editing();
    void end_editing();
    void user_edited(const std::string& text);
    // An edit that leaves the caret at `caret` (set before anyone is told of the change).
    void user_edited(const std::string& text, std::size_t caret);
    // A native entry (the desktop's) stands over the field and draws the text itself.
    void set_native_editor(bool native);
    bool has_native_editor() const { return m_native_editor; }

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
