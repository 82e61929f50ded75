/*
 * Renders small views off screen and checks what comes back as pixels, along with text
 * measurements, colours and images. Most tests wrap a lambda in a Canvas, pass it to render() at
 * scale 1 or 2, and read the Rendering by points with at() or by pixels with at_px(). Many compare
 * two renders of the same thing made in different ways, so no reference pictures are stored.
 * Shapes and laid-out texts can be kept from one render to the next, so in the tests about them
 * the order of renders is part of the test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "fakes/temp_home.h"
#include "platform/headless/headless.h"
#include "platform/image_view.h"
#include "platform/painter.h"
#include "platform/text.h"
#include "platform/text_field.h"

using namespace quorvel::platform;
using headless::render;
using headless::Rendering;

namespace {

// A view that draws whatever its test gives it.
class Canvas : public View {
  public:
    // The tests' lambdas mostly capture by reference, so a Canvas must be rendered while the
    // locals of its test are still alive.
    Canvas(Rect r, std::function<void(Painter&)> fn) : View(r), m_fn(std::move(fn)) {}
    void drawRect(Painter& p, Rect) override { m_fn(p); }

  private:
    std::function<void(Painter&)> m_fn;
};

TEST(ColorTest, HighlightBlendsTowardWhiteAndKeepsAlpha) {
    Color accent{143 / 255.0, 180 / 255.0, 1, 0.5};
    Color h = accent.highlight(0.12);
    // Each channel moves 12% of its way to 255: 143 + 0.12 * 112 = 156.4 and 180 + 0.12 * 75 =
    // 189. Blue is already full and stays.
    EXPECT_NEAR(h.r * 255, 156.4, 0.1);
    EXPECT_NEAR(h.g * 255, 189.0, 0.2);
    EXPECT_DOUBLE_EQ(h.b, 1);
    EXPECT_DOUBLE_EQ(h.a, 0.5);
    // The new alpha replaces the old one; multiplying would give 0.3.
    EXPECT_EQ(accent.with_alpha(0.6).a, 0.6);
    // Alpha 0.5 is 127.5 of 255, rounded up to 128, hex 80. An opaque colour leaves the alpha pair
    // out, as the next check shows.
    EXPECT_EQ((Color{1, 1, 1, 0.5}).hex(), "#FFFFFF80");
    EXPECT_EQ((Color{143 / 255.0, 180 / 255.0, 1, 1}).hex(), "#8FB4FF");
}

TEST(TextTest, FontsResolveToTheBundledFaces) {
    // The measurements in the tests below assume these faces; with another font their numbers
    // would not hold.
    EXPECT_EQ(resolved_family(Font::system(13)), "Inter");
    EXPECT_EQ(resolved_family(Font::monospaced_digit(13, FontWeight::Semibold)), "Inter");
    EXPECT_EQ(resolved_family(Font::monospaced(12)), "DejaVu Sans Mono");
}

TEST(TextTest, FontSizesArePointsNotScreenPoints) {
    // Inter's line is about 1.21 em: a 13-pt line is about 15.7 points high, not 20.
    Size s = measure_line("Design review", {Font::system(13)});
    EXPECT_NEAR(s.height, 15.7, 0.6);
    Size big = measure_line("Design review", {Font::system(26)});
    // Width must scale with font size; the half point leaves room for rounding in the advances.
    EXPECT_NEAR(big.width, 2 * s.width, 0.5);
}

TEST(TextTest, TabularDigitsHaveEqualWidthsAndTrackingWidens) {
    TextStyle tab{Font::monospaced_digit(13)}, prop{Font::system(13)};
    EXPECT_NEAR(measure_line("1111", tab).width, measure_line("0000", tab).width, 0.01);
    // The proportional face has a narrower 1, so the equal widths above come from the
    // monospaced-digit font and not from the face itself.
    EXPECT_LT(measure_line("1111", prop).width, measure_line("0000", prop).width - 1);
    TextStyle tracked = prop;
    tracked.tracking = 1.0;
    double plain = measure_line("TODAY", prop).width, wide = measure_line("TODAY", tracked).width;
    // TODAY has five letters: tracking of 1 point adds 4 if it goes only between letters and 5 if
    // it follows each one. Both are accepted, with 0.1 to spare.
    EXPECT_GE(wide - plain, 3.9);
    EXPECT_LE(wide - plain, 5.1);
}

TEST(TextTest, WrappedHeightGrowsWithLinesAndOneLineStaysOneLine) {
    TextStyle style{Font::system(12)};
    double line = measure_line("Short", style).height;
    EXPECT_NEAR(wrapped_height("Short", style, 200), line, 0.01);
    double three =
        wrapped_height("one two three four five six seven eight nine ten eleven", style, 80);
    // More than two and a half line heights can't come from two lines, and the margin lets line
    // spacing differ a little from a single line's height.
    EXPECT_GT(three, 2.5 * line);
}

TEST(TextTest, OnlyTheFirstBytesOfAHugeTextAreLaidOut) {
    // A megabyte of two-byte characters: cut at a character boundary, never inside one.
    TextStyle style{Font::system(12)};
    std::string huge;
    for (int i = 0; i < 512 * 1024; ++i) huge += "\u00e9";
    // Each character takes two bytes, so this cut ends on a whole character as long as the limit
    // is even.
    std::string kept = huge.substr(0, MAX_LAYOUT_BYTES);
    EXPECT_DOUBLE_EQ(measure_line(huge, style).width, measure_line(kept, style).width);
    EXPECT_DOUBLE_EQ(wrapped_height(huge, style, 300), wrapped_height(kept, style, 300));
    // The leading x shifts every character to an odd offset. With a limit of 4 bytes, say, the cut
    // would keep x, one whole character and half of the next, so only 3 bytes can be used.
    std::string odd = "x" + huge;  // the cut falls inside a character: one byte less is kept
    EXPECT_DOUBLE_EQ(measure_line(odd, style).width,
                     measure_line(odd.substr(0, MAX_LAYOUT_BYTES - 1), style).width);
}

TEST(TextTest, ATooLongLineIsCutWithAnEllipsisInsideItsBox) {
    TextStyle style{Font::system(13), Color{1, 1, 1, 1}};
    std::string text = "A meeting title far too long for its place";
    // The view is twice as wide as the text box, so text running past the box would land on
    // visible pixels instead of being lost at the view's edge.
    auto view = std::make_shared<Canvas>(Rect{0, 0, 200, 20}, [&](Painter& p) {
        draw_text(p, text, style, {0, 0, 100, 20});
    });
    Rendering r = render(*view, 1, Color{0, 0, 0, 1});
    int lit_right = 0, lit_inside = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 20; ++y) {
            auto px = r.at_px(x, y);
            // White text on black makes red a measure of coverage; the threshold passes over faint
            // antialiasing. The conditional picks which counter is incremented.
            if (px.r > 100) (x >= 100 ? lit_right : lit_inside)++;
        }
    // Without this check, a text that was not drawn at all would pass the one below.
    EXPECT_GT(lit_inside, 50);
    EXPECT_EQ(lit_right, 0);
}

TEST(TextTest, ASecureFieldDrawsABulletForEachCharacter) {
    // Returns the red channel row by row. With white text on opaque black it holds the glyph
    // coverage, so equal vectors mean the same drawing.
    auto pixels = [](const std::string& text, bool secure) {
        auto field = std::make_shared<TextField>(Rect{0, 0, 120, 20});
        field->set_text_color(Color{1, 1, 1, 1});
        field->set_string_value(text);
        field->set_secure(secure);
        Rendering r = render(*field, 1, Color{0, 0, 0, 1});
        std::vector<int> out;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 120; ++x) out.push_back(r.at_px(x, y).r);
        return out;
    };
    // Five characters, one of them two bytes long.
    auto hidden = pixels("pw-\u00e91", true);
    EXPECT_EQ(hidden, pixels("\u2022\u2022\u2022\u2022\u2022", false));
    // Rules out that both fields drew alike because the secure flag had no effect on the glyphs.
    EXPECT_NE(hidden, pixels("pw-\u00e91", false));
}

TEST(PainterTest, ScaleTwoDoublesEveryPixelAndRoundedCornersStayEmpty) {
    auto view = std::make_shared<Canvas>(Rect{0, 0, 40, 20}, [](Painter& p) {
        // A radius of 10 on a height of 20 turns both ends into half circles.
        p.fill(Path::rounded_rect({0, 0, 40, 20}, 10), Color{1, 0, 0, 1});
    });
    for (double scale : {1.0, 2.0}) {
        Rendering r = render(*view, scale);
        EXPECT_EQ(r.width_px(), 40 * scale);
        EXPECT_EQ(r.height_px(), 20 * scale);
        // at() takes points, so the same coordinates serve both scales, while the pixel size
        // doubles.
        EXPECT_EQ(r.at(20, 10).r, 255);
        EXPECT_EQ(r.at(20, 10).a, 255);
        // The arc's centre is (10, 10), and this point is about 13.9 away, well outside the radius
        // of 10. Even the inner corner of its pixel at scale 1 is 12.7 away, so no antialiasing
        // reaches it.
        EXPECT_EQ(r.at(0.2, 0.2).a, 0) << "scale " << scale;
        EXPECT_EQ(r.at(39.8, 19.8).a, 0) << "scale " << scale;
    }
}

// A busy, translucent background, so that compositing over it shows every rounding.
void checker(Painter& p, Size size) {
    // Cells are 3 points wide, and the loops go on until they cover the size: 90 by 60 takes 30
    // columns and 20 rows. The multipliers share no factor with 255, so the colours don't repeat
    // within a view this small, and alpha steps between 0.5 and 0.9.
    for (int y = 0; y * 3 < size.height; ++y)
        for (int x = 0; x * 3 < size.width; ++x)
            p.fill(Path::rect({x * 3.0, y * 3.0, 3, 3}),
                   Color{(x * 37 % 255) / 255.0, (y * 59 % 255) / 255.0,
                         ((x + y) * 23 % 255) / 255.0, 0.5 + ((x * y) % 5) / 10.0});
}

// One way of drawing, with the name that a failure message reports.
struct Shape {
    const char* name;
    std::function<void(Painter&)> draw;
};

// The largest difference of one channel between two renders of the same size, and how many
// pixels differ at all.
std::pair<int, int> difference(const Rendering& a, const Rendering& b) {
    int most = 0, pixels = 0;
    // The bounds come from the first render alone, so the second must be at least as large.
    for (int y = 0; y < a.height_px(); ++y)
        for (int x = 0; x < a.width_px(); ++x) {
            auto p = a.at_px(x, y), q = b.at_px(x, y);
            // Takes the worst of the four channels, so a pixel counts once however many of its
            // channels differ.
            int d = std::max({std::abs(p.r - q.r), std::abs(p.g - q.g), std::abs(p.b - q.b),
                              std::abs(p.a - q.a)});
            most = std::max(most, d);
            pixels += d > 0;
        }
    return {most, pixels};
}

TEST(PainterTest, KeptShapesDrawWhatDrawingInPlaceDraws) {
    const Color blue{0.3, 0.5, 1, 0.8}, green{0.5, 0.9, 0.6, 1}, white{1, 1, 1, 0.22};
    const std::vector<Shape> shapes = {
        {"rounded fill",
         [&](Painter& p) {
             p.fill(Path::rounded_rect({5, 6, 60, 30}, 8), blue);
         }},
        {"opaque pill",
         [&](Painter& p) {
             // The fractional origin puts edges across pixels: 2.25 stays fractional at scale 2,
             // as 4.5, while 3.5 becomes a whole 7.
             p.fill(Path::rounded_rect({3.5, 2.25, 40, 16}, 8), green);
         }},
        {"dot",
         [&](Painter& p) {
             p.fill(Path::oval({14, 15.5, 7, 7}), green);
         }},
        {"outline",
         [&](Painter& p) {
             // A 1-point line centred on 10.5 covers exactly 10 to 11, so the straight sides fill
             // whole pixels and only the corners are antialiased.
             p.stroke(Path::rounded_rect({10.5, 4.5, 49, 29}, 12), white, 1);
         }},
        {"ring",
         [&](Painter& p) {
             p.stroke(Path::oval({20.75, 3.75, 20.5, 20.5}), blue, 1.5);
         }},
        {"gradient",
         [&](Painter& p) {
             p.fill_vertical_gradient(Path::rounded_rect({2, 3.5, 66, 34}, 12), Color{1, 1, 1, 0.6},
                                      Color{0.2, 0.3, 0.9, 0.3});
         }},
    };
    for (const Shape& shape : shapes)
        for (double scale : {1.0, 2.0})
            for (Point at : {Point{0, 0}, Point{7, 11}, Point{3.5, 0.25}}) {
                // Each call builds a new view and surface, so only what the painter code keeps
                // between renders can carry over. The offsets include whole and fractional ones,
                // since coverage kept for one fraction of a pixel would be wrong at another.
                auto draw = [&](bool keeps) {
                    auto view = std::make_shared<Canvas>(Rect{0, 0, 90, 60}, [&](Painter& p) {
                        // The background goes down before the switch and the translation, so both
                        // modes start from the same pixels.
                        checker(p, {90, 60});
                        p.set_keeps_shapes(keeps);
                        p.translate(at.x, at.y);
                        shape.draw(p);
                    });
                    return render(*view, scale);
                };
                Rendering in_place = draw(false);
                // The second render can reuse what the first one kept, and must match it exactly.
                Rendering first = draw(true), again = draw(true);
                SCOPED_TRACE(std::string(shape.name) + " at scale " + std::to_string(scale) +
                             ", offset " + std::to_string(at.x) + "," + std::to_string(at.y));
                // The same coverage, composited in one step instead of Cairo's own: a pixel of
                // an antialiased edge may round one level apart, never more than two.
                auto [most, pixels] = difference(in_place, first);
                EXPECT_LE(most, 2);
                // The allowance grows with scale because an outline crosses more pixels: fewer
                // than 12 at scale 1, fewer than 24 at scale 2.
                EXPECT_LT(pixels, 12 * scale);
                EXPECT_EQ(difference(first, again), std::make_pair(0, 0));
            }
}

TEST(PainterTest, AShapeAClipCutsIsDrawnInPlace) {
    // A clip across the shape, on a fractional edge and of a rounded shape, decides which edge
    // pixels show: the shape is then drawn where it is, exactly as without kept shapes.
    const Color blue{0.3, 0.5, 1, 0.8};
    const std::vector<std::function<void(Painter&)>> clips = {
        [](Painter& p) {
            // The band runs from 10.3 to 24.9, and both edges stay inside a pixel at scale 2 too
            // (20.6 and 49.8), so the clip's own antialiasing counts.
            p.clip(Path::rect({0, 10.3, 90, 14.6}));
        },
        [](Painter& p) {
            // Here the clip's curved corners cut across the fill.
            p.clip(Path::rounded_rect({12, 8, 30, 24}, 9));
        },
        [](Painter& p) {
            // This edge lies on a whole pixel at both scales, yet still cuts the shape in two.
            p.clip(Path::rect({30, 0, 60, 60}));
        },
    };
    for (const auto& clip : clips)
        for (double scale : {1.0, 2.0}) {
            auto draw = [&](bool keeps) {
                auto view = std::make_shared<Canvas>(Rect{0, 0, 90, 60}, [&](Painter& p) {
                    checker(p, {90, 60});
                    p.set_keeps_shapes(keeps);
                    // Kept unclipped first, so that the clipped draw below finds it.
                    p.stroke(Path::rounded_rect({5.5, 6.5, 59, 29}, 8), blue, 1);
                    PainterScope scope(p);
                    clip(p);
                    p.stroke(Path::rounded_rect({5.5, 6.5, 59, 29}, 8), blue, 1);
                    p.fill(Path::rounded_rect({8, 9, 50, 20}, 6), blue);
                });
                return render(*view, scale);
            };
            Rendering in_place = draw(false);
            auto [most, pixels] = difference(in_place, draw(true));
            // Only the unclipped outline drawn first may round apart.
            EXPECT_LE(most, 2) << "scale " << scale;
            // Leaves out the unclipped outline, the one part allowed to differ, so this comparison
            // can demand identical pixels.
            auto cut = [&](bool keeps) {
                auto view = std::make_shared<Canvas>(Rect{0, 0, 90, 60}, [&](Painter& p) {
                    checker(p, {90, 60});
                    p.set_keeps_shapes(keeps);
                    PainterScope scope(p);
                    clip(p);
                    p.fill(Path::rounded_rect({8, 9, 50, 20}, 6), blue);
                });
                return render(*view, scale);
            };
            // Kept from the draw above, but cut here: drawn in place, the very same pixels.
            EXPECT_EQ(difference(cut(false), cut(true)), std::make_pair(0, 0)) << "scale " << scale;
        }
}

TEST(PainterTest, KeptShapesOfOneSizeKeepTheirOwnColours) {
    // Two shapes alike but in colour, one after the other: the second is not the first's.
    auto view = std::make_shared<Canvas>(Rect{0, 0, 40, 20}, [](Painter& p) {
        p.fill(Path::rounded_rect({0, 0, 20, 20}, 6), Color{1, 0, 0, 1});
        // Both shapes have the same local rectangle, and 20 points is a whole number of pixels at
        // either scale. Position and colour are all that tell them apart; reuse that ignored
        // colour would paint red at (30, 10).
        p.translate(20, 0);
        p.fill(Path::rounded_rect({0, 0, 20, 20}, 6), Color{0, 0, 1, 1});
    });
    for (double scale : {1.0, 2.0}) {
        Rendering r = render(*view, scale);
        EXPECT_EQ(r.at(10, 10).r, 255);
        EXPECT_EQ(r.at(10, 10).b, 0);
        EXPECT_EQ(r.at(30, 10).b, 255);
        EXPECT_EQ(r.at(30, 10).r, 0);
        EXPECT_EQ(r.at(20.2, 0.2).a, 0) << "a rounded corner of the second stays empty";
    }
}

TEST(PainterTest, WhatNothingDrewOnIsTransparentWhateverTheSurfaceHeldBefore) {
    // A render of the same size just before leaves its pixels where the next one allocates.
    const Color red{1, 0, 0, 1}, half_blue{0, 0, 1, 0.5};
    // A way of drawing that leaves some of the surface untouched.
    struct Case {
        const char* name;
        std::function<void(Painter&)> draw;
        Point blank;  // a point nothing was drawn on
    };
    const std::vector<Case> cases = {
        {"nothing drawn", [](Painter&) {}, {30, 20}},
        {"a dot",
         [&](Painter& p) {
             p.fill(Path::oval({2, 2, 6, 6}), half_blue);
         },
         {30, 20}},
        {"text",
         [&](Painter& p) {
             draw_text(p, "Hello", {Font::system(13), red}, {0, 0, 60, 18});
         },
         {30, 30}},
        {"a clip, then a fill of the bounds",
         [&](Painter& p) {
             // The fill below names the whole bounds but reaches only the left 20 points, so it
             // must not be taken as covering the surface.
             p.clip(Path::rect({0, 0, 20, 40}));
             p.fill(Path::rect({0, 0, 60, 40}), half_blue);
         },
         {40, 20}},
        {"a fill of part",
         [&](Painter& p) {
             // One point short of the full width. The blank point at 59.5 falls in the last pixel
             // column at scale 1 (59) and at scale 2 (119).
             p.fill(Path::rect({0, 0, 59, 40}), half_blue);
         },
         {59.5, 20}},
    };
    for (double scale : {1.0, 2.0})
        for (const Case& c : cases) {
            auto full = std::make_shared<Canvas>(Rect{0, 0, 60, 40}, [&](Painter& p) {
                p.fill(Path::rect({0, 0, 60, 40}), red);
            });
            // Checks that the red was really painted. The rendering is a temporary that is gone
            // when the statement ends, before the next render allocates, so leftover pixels would
            // show up below with alpha 255.
            EXPECT_EQ(render(*full, scale).at(30, 20).a, 255);
            auto view = std::make_shared<Canvas>(Rect{0, 0, 60, 40}, c.draw);
            Rendering r = render(*view, scale);
            auto px = r.at(c.blank.x, c.blank.y);
            EXPECT_EQ(px.a, 0) << c.name << " at scale " << scale;
        }
    // A translucent fill of everything shows as itself, not over what was there.
    auto veil = std::make_shared<Canvas>(Rect{0, 0, 60, 40}, [&](Painter& p) {
        p.fill(Path::rect({0, 0, 60, 40}), half_blue);
    });
    for (double scale : {1.0, 2.0}) {
        Rendering r = render(*veil, scale);
        auto px = r.at(30, 20);
        // Left-over red under the half blue would show here and would also raise alpha to 255.
        EXPECT_EQ(px.r, 0);
        // Full blue at half alpha shows that at() gives colours not multiplied by alpha;
        // multiplied, it would be about 128.
        EXPECT_EQ(px.b, 255);
        EXPECT_NEAR(px.a, 128, 1);
    }
}

TEST(PainterTest, GradientRunsFromTopColourToBottomColour) {
    auto view = std::make_shared<Canvas>(Rect{0, 0, 10, 100}, [](Painter& p) {
        p.fill_vertical_gradient(Path::rect({0, 0, 10, 100}), Color{1, 1, 1, 1}, Color{0, 0, 0, 1});
    });
    Rendering r = render(*view, 1);
    // Pixel centres lie half a point in: row 1 is 1.5% of the way down, about 251, row 98 about 4
    // and row 50 about 126. The bounds leave slack for rounding.
    EXPECT_GT(r.at(5, 1).r, 240);
    EXPECT_LT(r.at(5, 98).r, 15);
    EXPECT_NEAR(r.at(5, 50).r, 127, 6);
}

TEST(ImageTest, SymbolsByNameAndNothingForOtherNames) {
    for (const char* name : {"chevron.left", "chevron.right", "chevron.down", "arrow.clockwise",
                             "slider.horizontal.3", "plus", "checkmark"}) {
        auto img = Image::symbol(name, 15, FontWeight::Medium);
        ASSERT_TRUE(img) << name;
        EXPECT_TRUE(img->is_template());
        EXPECT_EQ(img->size(), (Size{15, 15}));
    }
    EXPECT_FALSE(Image::symbol("calendar.badge.plus", 15));
    EXPECT_FALSE(Image::symbol("", 15));
}

TEST(ImageTest, TemplateSymbolTakesTheTintAndHeavierWeightsInkMore) {
    // Adds up alpha as a measure of how much is inked. The view is 38 by 38 pixels at scale 2, at
    // most 368,220 in all, which fits an int.
    auto ink = [](FontWeight w) {
        auto iv = std::make_shared<ImageView>(Rect{0, 0, 19, 19});
        iv->set_image(Image::symbol("plus", 15, w));
        iv->set_content_tint_color(Color{0, 1, 0, 1});
        iv->set_image_scaling(ImageScaling::ProportionallyUpOrDown);
        Rendering r = render(*iv, 2);
        // The bars of the plus cross at the centre, so that pixel is fully covered at either
        // weight and shows the pure tint.
        EXPECT_EQ(r.at(9.5, 9.5).g, 255);
        EXPECT_EQ(r.at(9.5, 9.5).r, 0);
        int sum = 0;
        for (int y = 0; y < r.height_px(); ++y)
            for (int x = 0; x < r.width_px(); ++x) sum += r.at_px(x, y).a;
        return sum;
    };
    EXPECT_LT(ink(FontWeight::Regular), ink(FontWeight::Semibold));
}

TEST(ImageTest, PngFilesLoadAndTemplatesAreTinted) {
    quorvel::testing::TempHome home;
    auto file = home.path() / "icon.png";
    auto square = std::make_shared<Canvas>(Rect{0, 0, 36, 36}, [](Painter& p) {
        p.fill(Path::rect({9, 9, 18, 18}), Color{0, 0, 0, 1});
    });
    // Scale 1 makes the file 36 by 36 pixels, and the size expected after loading counts one point
    // for each pixel.
    render(*square, 1).write_png(file);
    // A missing file gives a null image and does not throw.
    EXPECT_FALSE(Image::from_file(home.path() / "missing.png"));
    auto img = Image::from_file(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (Size{36, 36}));
    // As a template the image supplies only its coverage, so the black square comes out in the
    // white tint.
    img->set_template(true);
    // 18 points at scale 2 are 36 pixels, one for each pixel of the file. Point (9, 9) is then
    // pixel 18, inside the square's 9 to 27, and (1, 1) is pixel 2, outside it.
    img->set_size({18, 18});
    auto iv = std::make_shared<ImageView>(Rect{0, 0, 18, 18});
    iv->set_image(img);
    iv->set_content_tint_color(Color{1, 1, 1, 1});
    Rendering r = render(*iv, 2);
    EXPECT_EQ(r.at(9, 9).r, 255);
    EXPECT_EQ(r.at(9, 9).a, 255);
    EXPECT_EQ(r.at(1, 1).a, 0);
}

}  // namespace

namespace {

// The pixels of a text drawn alone in a box of its own.
std::vector<Rendering::Pixel> drawn_alone(const std::string& text, const TextStyle& style,
                                          double width, double scale) {
    // The view leaves 2 points at each side of the text box and 1 above and below, so ink that
    // strays slightly over the box is compared too.
    auto view = std::make_shared<Canvas>(Rect{0, 0, width + 4, 36}, [&](Painter& p) {
        draw_text(p, text, style, {2, 1, width, 34});
    });
    Rendering r = render(*view, scale, Color{0, 0, 0, 1});
    std::vector<Rendering::Pixel> out;
    for (int y = 0; y < r.height_px(); ++y)
        for (int x = 0; x < r.width_px(); ++x) out.push_back(r.at_px(x, y));
    return out;
}

// Passing both ends of both ranges makes std::equal return false for different lengths, where the
// three-iterator form would read past a shorter second vector.
bool same_pixels(const std::vector<Rendering::Pixel>& a, const std::vector<Rendering::Pixel>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](auto p, auto q) {
        return p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a;
    });
}

}  // namespace

// A countdown is a new text each second that differs from the one before only in its digits:
// each such text draws exactly as it does shaped on its own, in a thread that has drawn nothing
// before (its laid-out texts are its own).
TEST(TextDrawing, TextsDifferingInDigitsDrawAsEachAlone) {
    // The alignments matter because a centred or right-aligned text starts elsewhere once its
    // digits change its width.
    struct Case {
        std::string text;
        Font font;
        double width;
        TextAlignment alignment;
    } cases[] = {
        {"in 12m 34s", Font::monospaced_digit(13), 120, TextAlignment::Natural},
        {"ends in 1:05", Font::monospaced_digit(12, FontWeight::Semibold), 120,
         TextAlignment::Right},
        {"47%", Font::monospaced_digit(11), 60, TextAlignment::Center},
        // Semibold and medium figures kern ("45"): the advances follow the digits.
        {"29m 40s", Font::monospaced_digit(22, FontWeight::Semibold), 108, TextAlignment::Right},
        {"1m 28s", Font::monospaced_digit(26, FontWeight::Semibold), 130, TextAlignment::Right},
        {"in 14m 05s", Font::monospaced_digit(13, FontWeight::Medium), 120, TextAlignment::Center},
        {"10:30 \u2013 11:00", Font::monospaced_digit(12), 140, TextAlignment::Natural},
        {"in 12m 34s", Font::monospaced_digit(13), 40, TextAlignment::Natural},  // cut short
        {"7 of 12", Font::system(13), 80, TextAlignment::Natural},
    };
    for (const Case& c : cases) {
        TextStyle style{c.font, Color{1, 1, 1, 1}};
        style.alignment = c.alignment;
        for (double scale : {1.0, 2.0}) {
            // The result is dropped on purpose: this draw leaves the base text laid out in this
            // thread, for the variants to follow.
            drawn_alone(c.text, style, c.width, scale);
            for (int shift = 1; shift <= 10; ++shift) {
                std::string variant = c.text;
                // Counts the digits seen so far, so each digit moves one step further than the one
                // before it. With shift 1, "in 12m 34s" becomes "in 24m 68s"; with shift 10 the
                // first digit comes back to itself and the rest still move, giving "in 13m 57s".
                int j = 0;
                for (char& ch : variant)
                    if (ch >= '0' && ch <= '9')
                        ch = static_cast<char>('0' + (ch - '0' + shift + j++) % 10);
                std::vector<Rendering::Pixel> followed =
                    drawn_alone(variant, style, c.width, scale);
                std::vector<Rendering::Pixel> alone;
                // A new thread for each variant starts with no laid-out texts. Joining at once
                // keeps the captured locals alive while it draws, makes the result ready to read,
                // and means the two threads never draw at the same time.
                std::thread([&] { alone = drawn_alone(variant, style, c.width, scale); }).join();
                EXPECT_TRUE(same_pixels(followed, alone))
                    << "\"" << variant << "\" after \"" << c.text << "\" at scale " << scale;
            }
        }
    }
}
