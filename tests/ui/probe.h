#pragma once
// Helpers for drawing probes on toolkit views.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/headless/headless.h"

namespace quorvel::testing {

using platform::Color;
using platform::headless::Rendering;

// The colour a pixel shows when `c` is drawn over transparency, as 0..255 channels.
inline ::testing::AssertionResult shows(const Rendering::Pixel& px, Color c, int tolerance = 3) {
    int want[4] = {
        static_cast<int>(std::lround(c.r * 255)), static_cast<int>(std::lround(c.g * 255)),
        static_cast<int>(std::lround(c.b * 255)), static_cast<int>(std::lround(c.a * 255))};
    int got[4] = {px.r, px.g, px.b, px.a};
    for (int i = 0; i < 4; ++i)
        if (std::abs(want[i] - got[i]) > tolerance + (i < 3 && px.a < 64 ? 12 : 0))
            return ::testing::AssertionFailure() << "pixel rgba(" << px.r << "," << px.g << ","
                                                 << px.b << "," << px.a << ") is not " << c.hex();
    return ::testing::AssertionSuccess();
}

// `top` drawn over `bottom` (source-over, not premultiplied).
inline Color over(Color top, Color bottom) {
    double a = top.a + bottom.a * (1 - top.a);
    if (a == 0) return {0, 0, 0, 0};
    auto mix = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
    return {mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b), a};
}

inline ::testing::AssertionResult clear(const Rendering::Pixel& px) {
    if (px.a == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel has alpha " << px.a;
}

}  // namespace quorvel::testing
