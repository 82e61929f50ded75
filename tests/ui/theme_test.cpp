#include <gtest/gtest.h>

#include "theme/theme.h"

using namespace quorvel::theme;

namespace {

TEST(ThemeTest, HexColoursWithAndWithoutHashAndTheirFailures) {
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

TEST(ThemeTest, TokensAreTheirColours) {
    EXPECT_EQ(CARD_NOW, BG_HOVER);
    EXPECT_EQ(ACCENT, rgba(143, 180, 255));
    EXPECT_EQ(BG_POPOVER, rgba(30, 32, 36, 0.94));
    EXPECT_EQ(TEXT_SECONDARY, white(0.5));
    EXPECT_EQ(BG_FIELD, black(0.3));
    EXPECT_EQ(CLASH_TEXT, rgba(255, 190, 140, 0.9));
    EXPECT_EQ(ON_ACCENT, rgba(0x0D, 0x0F, 0x14));
    EXPECT_EQ(mono(12), quorvel::platform::Font::monospaced(12));
    EXPECT_EQ(static_cast<int>(SEMIBOLD), 600);
    EXPECT_EQ(WIDTH, 420);
}

}  // namespace
