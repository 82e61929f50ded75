/*
 * Checks how hexc turns hex text into a colour and which texts it refuses with ColorError.
 */
#include <gtest/gtest.h>

#include "theme/theme.h"

using namespace quorvel::theme;

namespace {

TEST(ThemeTest, HexColoursWithAndWithoutHashAndTheirFailures) {
    // Extra hashes and lower case change nothing, and digits after the sixth are ignored: EE does
    // not become the alpha.
    for (const char* text : {"#8FB4FF", "8FB4FF", "##8fb4ff", "#8FB4FFEE"}) {
        Color c = hexc(text);
        EXPECT_NEAR(c.r * 255, 143, 1e-9) << text;
        EXPECT_NEAR(c.g * 255, 180, 1e-9) << text;
        EXPECT_NEAR(c.b * 255, 255, 1e-9) << text;
        EXPECT_EQ(c.a, 1) << text;
    }
    for (const char* bad : {"#8FB", "", "#", "#8FB4FG", "zz0000"})
        EXPECT_THROW(hexc(bad), ColorError) << bad;
    try {
        hexc("#8FB");
    } catch (const ColorError& e) {
        EXPECT_STREQ(e.kind(), "ColorError");
    }
}

}  // namespace
