#include <gtest/gtest.h>

#include "platform/gtk/layer_shell.h"

namespace quorvel::platform::gtk {
namespace {

// A 1280 x 800 output and a popover 420 points wide: where the bar's click puts it.
TEST(LayerPlacement, TheClickTellsTheBarsEdgeAndEndAndThePopoverStandsUnderIt) {
    const Size output{1280, 800}, popover{420, 500};
    struct Case {
        const char* what;
        std::optional<Point> click;
        LayerPlacement want;
    } cases[] = {
        {"no point given: the top-right corner", std::nullopt, {false, false, 4, 4}},
        // Centred under the click: 1280 - (1000 + 210).
        {"tray near the right of a top bar", Point{1000, 12}, {false, false, 4, 70}},
        {"tray at the very right: flush with the end", Point{1270, 12}, {false, false, 4, 0}},
        {"bottom bar, right half", Point{900, 790}, {true, false, 4, 170}},
        {"bottom bar, left half", Point{300, 790}, {true, true, 4, 90}},
        {"top bar, left corner: flush with the end", Point{5, 10}, {false, true, 4, 0}},
        // A point off the output (a bar that counts across outputs) stays in the corner.
        {"beyond the right end", Point{3000, 12}, {false, false, 4, 0}},
    };
    for (const auto& c : cases) {
        LayerPlacement got = layer_placement(output, c.click, popover);
        EXPECT_EQ(got.bottom, c.want.bottom) << c.what;
        EXPECT_EQ(got.left, c.want.left) << c.what;
        EXPECT_EQ(got.edge_margin, c.want.edge_margin) << c.what;
        EXPECT_EQ(got.end_margin, c.want.end_margin) << c.what;
    }
}

TEST(LayerPlacement, APopoverWiderThanTheOutputOrAnUnknownOutputKeepsToTheCorner) {
    EXPECT_EQ(layer_placement({300, 800}, Point{250, 10}, {420, 500}),
              (LayerPlacement{false, false, 4, 0}));
    EXPECT_EQ(layer_placement({}, Point{250, 700}, {420, 500}),
              (LayerPlacement{false, false, 4, 4}));
}

}  // namespace
}  // namespace quorvel::platform::gtk
