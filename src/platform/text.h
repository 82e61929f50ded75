#pragma once
#include <cstddef>
#include <optional>
#include <string>

#include "platform/color.h"
#include "platform/font.h"
#include "platform/geometry.h"

namespace quorvel::platform {

class Painter;

enum class TextAlignment { Natural, Left, Center, Right };

// How a run of text is set: one font and colour over the whole text, optional letter
// spacing (kern, in points, added after every character), alignment in its box, and either
// one line cut at the tail with an ellipsis, or word-wrapped lines whose last visible line
// ends in an ellipsis when the box is too short.
struct TextStyle {
    Font font{};
    Color color{};
    std::optional<double> tracking{};
    TextAlignment alignment = TextAlignment::Natural;
    bool wraps = false;
    // One line wider than its box ends in an ellipsis; otherwise it is clipped.
    bool truncates = true;
};

// Only this much of a text is laid out, measured and drawn (cut at a character boundary):
// dozens of lines at the popover's width, more than any view shows.
inline constexpr size_t MAX_LAYOUT_BYTES = 4096;

// The size one line of the text takes, letter spacing included: the fitted size of a label.
Size measure_line(const std::string& text, const TextStyle& style);
// The height the text needs when wrapped to `width` (all lines, no cap).
double wrapped_height(const std::string& text, const TextStyle& style, double width);
// Draws the text inside `box` (top-left aligned vertically), clipped to the box's height
// when it wraps, truncated at the tail when one line is wider than the box.
void draw_text(Painter& painter, const std::string& text, const TextStyle& style, Rect box);

// The text in capitals, by Unicode case rules ("straße" → "STRASSE").
std::string to_upper(const std::string& text);

// The family names the fonts resolve to, for the gallery and tests to show which faces ran.
std::string resolved_family(const Font& font);

}  // namespace quorvel::platform
