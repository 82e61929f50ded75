/*
 * Checks the small building blocks of the interface (labels, symbols, separators, dots, cards and
 * badges) in two ways. Properties such as frame, font and colour are read straight from the view;
 * what is painted is rendered off screen and probed at single points given in view coordinates.
 * Expected text widths are measured at run time with the text engine, so the tests hold no font
 * widths of their own.
 */
#include <gtest/gtest.h>

#include "platform/text.h"
#include "probe.h"
#include "ui/ui.h"

using namespace quorvel;
using namespace quorvel::ui;
using platform::Font;
using platform::measure_line;
using platform::TextStyle;
using platform::headless::render;
using quorvel::testing::clear;
using quorvel::testing::shows;

namespace {

// An absent tracking stays absent in the style instead of turning into 0, because a label treats
// the two differently.
double line_width(const std::string& text, Font font,
                  std::optional<double> tracking = std::nullopt) {
    TextStyle s{font};
    s.tracking = tracking;
    return measure_line(text, s).width;
}

TEST(LabelTest, FittedOrGivenWidthAndTheDefaults) {
    auto fitted = label("Design review", 13);
    EXPECT_EQ(fitted->frame().x, 0);
    EXPECT_EQ(fitted->frame().width, line_width("Design review", Font::system(13)));
    EXPECT_NEAR(fitted->frame().height, 15.7, 0.6);
    EXPECT_EQ(fitted->text_color(), theme::TEXT_BODY);
    EXPECT_FALSE(fitted->is_editable());
    EXPECT_FALSE(fitted->is_selectable());
    EXPECT_EQ(fitted->line_break_mode(), platform::LineBreakMode::TruncatingTail);

    // A given width wins in both directions: the long title is held to 150 and "Hi" is widened to
    // 150, while the height stays that of one fitted line.
    auto wide = label("A meeting title far too long for its place", 13, {.width = 150});
    EXPECT_EQ(wide->frame().size(), (Size{150, fitted->frame().height}));
    auto narrow = label("Hi", 13, {.width = 150});
    EXPECT_EQ(narrow->frame().width, 150);

    auto tab =
        label("09:05", 13, {.weight = theme::MEDIUM, .color = theme::white(0.52), .tabular = true});
    EXPECT_EQ(tab->font(), Font::monospaced_digit(13, theme::MEDIUM));
    EXPECT_EQ(tab->text_color(), theme::white(0.52));
    EXPECT_EQ(label("x", 12, {.align = platform::TextAlignment::Right})->alignment(),
              platform::TextAlignment::Right);
    EXPECT_EQ(label("x", 12, {.align = platform::TextAlignment::Center})->alignment(),
              platform::TextAlignment::Center);
    EXPECT_EQ(label("x", 12)->alignment(), platform::TextAlignment::Natural);
}

TEST(LabelTest, UpperAndTrackingAndTheHeaderThatUsesBoth) {
    EXPECT_EQ(label("now", 10, {.upper = true})->string_value(), "NOW");
    EXPECT_FALSE(label("now", 10)->attributed_string_value());
    // Tracking 0 is a value, not a missing option: it yields an attributed string with kern 0,
    // where a label without tracking has no attributed string.
    auto zero = label("now", 10, {.tracking = 0});
    ASSERT_TRUE(zero->attributed_string_value());
    EXPECT_EQ(zero->attributed_string_value()->kern, 0);

    auto h = section_header("Today");
    EXPECT_EQ(h->string_value(), "TODAY");
    EXPECT_EQ(h->font(), Font::system(11, theme::SEMIBOLD));
    ASSERT_TRUE(h->attributed_string_value());
    EXPECT_EQ(h->attributed_string_value()->kern, 0.7);
    EXPECT_EQ(h->attributed_string_value()->color, theme::TEXT_SECTION);
    EXPECT_EQ(h->frame().width, line_width("TODAY", Font::system(11, theme::SEMIBOLD), 0.7));
    // The frame must be fitted to the tracked text: 0.7 over the five letters of TODAY adds about
    // 3 points, so a width measured without tracking would fail this by more than rounding.
    EXPECT_GT(h->frame().width, line_width("TODAY", Font::system(11, theme::SEMIBOLD)) + 2);
    EXPECT_EQ(section_header("Up next", theme::ACCENT)->attributed_string_value()->color,
              theme::ACCENT);
}

TEST(LabelTest, WrappingLabelIsAsHighAsItsTextUpToTheCap) {
    std::string long_text =
        "Weekly planning with the whole product group, guests from design, and a long agenda";
    auto short_one = wrapping_label("Short", 12, {.width = 240});
    EXPECT_EQ(short_one->frame().height, label("Short", 12)->frame().height);
    EXPECT_TRUE(short_one->wraps());
    struct Case {
        double size;
        int lines;
        double cap;
    };
    // The caps fit lines * size * 1.35 + 2: 2 * 19 * 1.35 + 2 = 53.3 and 3 * 12 * 1.35 + 2 = 50.6.
    // The doubled text is far too long for 100 points, so the cap decides the height, not the
    // text.
    for (Case c : {Case{19, 2, 53.3}, Case{12, 3, 50.6}, Case{12, 4, 66.8}}) {
        auto l =
            wrapping_label(long_text + long_text, c.size, {.width = 100, .max_lines = c.lines});
        EXPECT_NEAR(l->frame().height, c.cap, 1e-9) << c.size << " " << c.lines;
        EXPECT_EQ(l->frame().width, 100);
    }
}

TEST(LabelTest, SymbolsSeparatorsAndDots) {
    // An unknown symbol name gives nullptr instead of an empty view, so a caller has to check
    // before adding the result.
    EXPECT_EQ(symbol("calendar.badge.plus", 15, theme::TEXT_SECONDARY), nullptr);
    auto s = symbol("chevron.left", 15, theme::TEXT_SECONDARY, theme::SEMIBOLD);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->frame(), (Rect{0, 0, 19, 19}));
    EXPECT_EQ(s->content_tint_color(), theme::TEXT_SECONDARY);
    EXPECT_TRUE(s->image()->is_template());
    EXPECT_EQ(s->image_scaling(), platform::ImageScaling::ProportionallyUpOrDown);

    // The arguments are width, x and y, in that order; the height is fixed at 1.
    auto line = separator(388, 16, 40);
    EXPECT_EQ(line->frame(), (Rect{16, 40, 388, 1}));
    auto r = render(*line, 2);
    EXPECT_TRUE(shows(r.at(100, 0.5), theme::BORDER_INNER));

    Dot dot(Rect{0, 0, 8, 8}, theme::LIVE_DOT);
    auto d = render(dot, 2);
    EXPECT_TRUE(shows(d.at(4, 4), theme::LIVE_DOT));
    // The point lies about 5.4 from the centre (4, 4), outside the radius of 4.
    EXPECT_TRUE(clear(d.at(0.2, 0.2)));
}

TEST(CardTest, ConfigureReplacesTheLookAndKeepsTheRadiusUnlessGiven) {
    auto card = std::make_shared<Card>(Rect{0, 0, 100, 40});
    EXPECT_EQ(card->radius(), theme::R_CARD);
    auto same = card->configure(
        {.gradient = std::pair{theme::CARD_TOP, theme::CARD_BOTTOM}, .radius = theme::R_HERO});
    EXPECT_EQ(same, card);
    // What this call leaves out is reset, so the gradient goes; the radius is the exception and
    // stays R_HERO from the call before.
    card->configure({.fill = theme::CARD_NOW});
    EXPECT_FALSE(card->gradient());
    EXPECT_EQ(card->fill(), theme::CARD_NOW);
    EXPECT_EQ(card->radius(), theme::R_HERO);
    // An explicit 0 counts as given and squares the corners; it must not be read as "keep the old
    // radius".
    card->configure({.fill = theme::CARD_NOW, .radius = 0});
    EXPECT_EQ(card->radius(), 0);
    EXPECT_TRUE(shows(render(*card, 2).at(0.2, 0.2), theme::CARD_NOW));  // square corner
    card->configure();
    EXPECT_FALSE(card->fill());
    auto blank = render(*card, 1);
    // A coarse grid of pixels is enough here, as a fill or gradient would cover the whole card.
    for (int y = 0; y < 40; y += 7)
        for (int x = 0; x < 100; x += 9) EXPECT_TRUE(clear(blank.at_px(x, y)));
}

TEST(CardTest, AccentBarFollowsTheRoundedCornerAndTheBorderLiesInside) {
    auto card = std::make_shared<Card>(Rect{0, 0, 100, 40});
    card->configure({.fill = theme::black(1),
                     .border = theme::white(1),
                     .radius = 11,
                     .accent = platform::Color{1, 0, 0, 1}});
    // At scale 2 a pixel is half a point wide, so 0.25 and 0.75 are the centres of the first two
    // pixels and 1.25 is the first one past a 1 point border.
    auto r = render(*card, 2);
    EXPECT_TRUE(shows(r.at(1.5, 20), {1, 0, 0, 1}));  // the bar, mid-height
    EXPECT_TRUE(clear(r.at(0.25, 0.25)));             // cut off by the corner
    EXPECT_TRUE(clear(r.at(0.25, 39.75)));
    EXPECT_TRUE(shows(r.at(50, 0.25), theme::white(1)));  // border's both pixel rows at scale 2
    EXPECT_TRUE(shows(r.at(50, 0.75), theme::white(1)));
    EXPECT_TRUE(shows(r.at(50, 1.25), theme::black(1)));
    EXPECT_TRUE(shows(r.at(0.75, 20), theme::white(1)));  // border over the bar
    EXPECT_TRUE(shows(r.at(2.25, 20), {1, 0, 0, 1}));
    EXPECT_TRUE(shows(r.at(3.25, 20), theme::black(1)));  // bar is 3 wide
}

TEST(CardTest, GradientRunsTopToBottom) {
    auto card = std::make_shared<Card>(Rect{0, 0, 100, 100});
    card->configure({.gradient = std::pair{theme::white(1), theme::black(1)}, .radius = 0});
    auto r = render(*card, 1);
    // The first and last rows are sampled half a pixel inside the ends, so they come close to pure
    // white and black without having to reach them.
    EXPECT_GT(r.at(50, 0).r, 240);
    EXPECT_LT(r.at(50, 99).r, 15);
}

TEST(BadgeTest, SizeLookAndPlacement) {
    auto now = std::make_shared<Badge>("now", true);
    double text_w = line_width("NOW", Font::system(10, theme::SEMIBOLD), 0.4);
    // The 12 points beyond the text are 6 on either side, which is why the label starts at x = 6.
    EXPECT_EQ(now->frame(), (Rect{0, 0, text_w + 12, 16}));
    ASSERT_EQ(now->subview_count(), 1u);
    EXPECT_EQ(now->label_field()->frame().origin(), (Point{6, 2}));
    EXPECT_EQ(now->label_field()->string_value(), "NOW");
    EXPECT_EQ(now->label_field()->attributed_string_value()->color, theme::NOW_TEXT);
    auto r = render(*now, 2);
    // x = 2 is left of the text and clear of the rounded corner, so the probe meets bare
    // background.
    EXPECT_TRUE(shows(r.at(2, 14.5), theme::NOW_BG));
    EXPECT_TRUE(clear(r.at(0.2, 0.2)));

    auto clash = std::make_shared<Badge>("clash", false);
    EXPECT_EQ(clash->label_field()->attributed_string_value()->color, theme::CLASH_TEXT);
    EXPECT_TRUE(shows(render(*clash, 2).at(2, 14.5), theme::CLASH_BG));
    // Built from a frame alone, a badge takes the clash background.
    Badge plain(Rect{0, 0, 30, 16});
    EXPECT_TRUE(shows(render(plain, 2).at(15, 8), theme::CLASH_BG));
}

}  // namespace
