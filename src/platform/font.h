#pragma once

namespace quorvel::platform {

// Weight classes of the weight scale, as OpenType numbers them.
enum class FontWeight { Regular = 400, Medium = 500, Semibold = 600, Bold = 700 };

// The three faces the popover uses: the UI font (Inter), the UI font with tabular digits
// (its `tnum` feature), and the monospaced font (DejaVu Sans Mono).
enum class FontKind { System, MonospacedDigit, Monospaced };

// A font by role; size is in points and is the font's em size (a 13-pt font is 13 px at
// scale 1), never converted through a screen resolution.
struct Font {
    FontKind kind = FontKind::System;
    double size = 13;
    FontWeight weight = FontWeight::Regular;

    static Font system(double size, FontWeight weight = FontWeight::Regular) {
        return {FontKind::System, size, weight};
    }
    static Font monospaced_digit(double size, FontWeight weight = FontWeight::Regular) {
        return {FontKind::MonospacedDigit, size, weight};
    }
    static Font monospaced(double size, FontWeight weight = FontWeight::Regular) {
        return {FontKind::Monospaced, size, weight};
    }
    friend bool operator==(const Font&, const Font&) = default;
};

}  // namespace quorvel::platform
