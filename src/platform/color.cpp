/*
 * Formats a colour as hex text: components are clamped, then rounded, so 0.5 becomes 80 and 1.2
 * becomes FF.
 */
#include "platform/color.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvel::platform {

std::string Color::hex() const {
    auto byte = [](double v) {
        return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
    };
    char buf[16];
    // Compares the rounded byte, so an alpha of 0.999 still counts as opaque.
    if (byte(a) == 255)
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(r), byte(g), byte(b));
    else
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", byte(r), byte(g), byte(b), byte(a));
    return buf;
}

}  // namespace quorvel::platform
