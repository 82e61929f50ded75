#pragma once
// The popover's look in one place: colours, font weights, widths and corner radii.
#include <string_view>

#include "platform/color.h"
#include "platform/font.h"
#include "support/error.h"

namespace quorvel::theme {

using platform::Color;
using platform::Font;
using platform::FontWeight;

using support::Error;
QUORVEL_DEFINE_ERROR(ColorError, Error);

namespace detail {
constexpr int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
[[noreturn]] void bad_colour(std::string_view h);
}  // namespace detail

// r, g, b from 0 to 255.
constexpr Color rgba(double r, double g, double b, double a = 1.0) {
    return Color::srgb(r / 255.0, g / 255.0, b / 255.0, a);
}
// "#RRGGBB" (any number of leading '#'; characters after the sixth digit are ignored).
// Throws ColorError for a text too short or a pair that is not hexadecimal.
constexpr Color hexc(std::string_view h) {
    std::size_t start = h.find_first_not_of('#');
    if (start == std::string_view::npos || h.size() - start < 6) detail::bad_colour(h);
    int parts[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        int hi = detail::hex_digit(h[start + 2 * i]), lo = detail::hex_digit(h[start + 2 * i + 1]);
        if (hi < 0 || lo < 0) detail::bad_colour(h);
        parts[i] = hi * 16 + lo;
    }
    return rgba(parts[0], parts[1], parts[2]);
}
constexpr Color white(double a) {
    return Color::srgb(1, 1, 1, a);
}
constexpr Color black(double a) {
    return Color::srgb(0, 0, 0, a);
}
// The monospaced system font at the size, regular weight.
Font mono(double size);

inline constexpr FontWeight REGULAR = FontWeight::Regular;
inline constexpr FontWeight MEDIUM = FontWeight::Medium;
inline constexpr FontWeight SEMIBOLD = FontWeight::Semibold;

inline constexpr double WIDTH = 420;
inline constexpr double R_HERO = 12;
inline constexpr double R_CARD = 11;
inline constexpr double R_ROW = 9;
inline constexpr double R_FIELD = 9;
inline constexpr double R_BUTTON = 8;
inline constexpr double R_SMALL = 7;
inline constexpr double R_CHECKBOX = 5;

// Colour tokens; CARD_NOW and BG_HOVER are the same colour, kept apart by use.
inline constexpr Color BG_POPOVER = rgba(30, 32, 36, 0.94);
inline constexpr Color BG_FOOTER = black(0.22);
inline constexpr Color BG_FIELD = black(0.3);
inline constexpr Color BG_HELP = black(0.22);
inline constexpr Color BG_HOVER = white(0.055);
inline constexpr Color BG_CONTROL_HOVER = white(0.14);
inline constexpr Color BORDER_INNER = white(0.07);
inline constexpr Color BORDER_FIELD = white(0.1);
inline constexpr Color BORDER_GHOST = white(0.11);
inline constexpr Color TEXT_PRIMARY = hexc("#F7F8FA");
inline constexpr Color TEXT_BODY = hexc("#ECEEF1");
inline constexpr Color TEXT_SECONDARY = white(0.5);
inline constexpr Color TEXT_TERTIARY = white(0.36);
inline constexpr Color TEXT_MUTED = white(0.28);
inline constexpr Color TEXT_FAINT = white(0.24);
inline constexpr Color TEXT_LABEL = white(0.42);
inline constexpr Color TEXT_SECTION = white(0.38);
inline constexpr Color TEXT_GHOST = white(0.72);
inline constexpr Color ON_ACCENT = hexc("#0D0F14");
inline constexpr Color QUIT_HOVER = hexc("#FF7B72");
inline constexpr Color SUCCESS = hexc("#8FE0C0");
inline constexpr Color CLASH_TEXT = rgba(255, 190, 140, 0.9);
inline constexpr Color CLASH_BG = rgba(255, 160, 90, 0.14);
inline constexpr Color NOW_TEXT = rgba(180, 205, 255, 0.95);
inline constexpr Color NOW_BG = rgba(143, 180, 255, 0.18);
inline constexpr Color CARD_NOW = rgba(255, 255, 255, 0.055);
inline constexpr Color NOW_BORDER = rgba(143, 180, 255, 0.22);
inline constexpr Color CARD_TOP = white(0.075);
inline constexpr Color CARD_BOTTOM = white(0.035);
inline constexpr Color LIVE_DOT = hexc("#7FE0A8");
inline constexpr Color ALERT_TEXT = hexc("#FFC24D");
inline constexpr Color ACCENT = hexc("#8FB4FF");

}  // namespace quorvel::theme
