#pragma once
#include <string>

namespace quorvel::platform {

// An sRGB colour with alpha, every component from 0 to 1. Immutable by convention: the
// operations return new colours.
struct Color {
    double r = 0;
    double g = 0;
    double b = 0;
    double a = 1;

    static constexpr Color srgb(double r, double g, double b, double a = 1.0) {
        return {r, g, b, a};
    }

    constexpr Color with_alpha(double alpha) const { return {r, g, b, alpha}; }
    // Blends the colour components `level` (0..1) of the way toward white; alpha stays.
    constexpr Color highlight(double level) const {
        return {r + (1 - r) * level, g + (1 - g) * level, b + (1 - b) * level, a};
    }
    // "#RRGGBB" or "#RRGGBBAA" (alpha only when not opaque), components rounded to 0..255.
    std::string hex() const;

    friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace quorvel::platform
