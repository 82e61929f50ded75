#include <gtest/gtest.h>

#include <filesystem>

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
    Canvas(Rect r, std::function<void(Painter&)> fn) : View(r), m_fn(std::move(fn)) {}
    void drawRect(Painter& p, Rect) override { m_fn(p); }

  private:
    std::function<void(Painter&)> m_fn;
};

TEST(ColorTest, HighlightBlendsTowardWhiteAndKeepsAlpha) {
    Color accent{143 / 255.0, 180 / 255.0, 1, 0.5};
    Color h = accent.highlight(0.12);
    EXPECT_NEAR(h.r * 255, 156.4, 0.1);
    EXPECT_NEAR(h.g * 255, 189.0, 0.2);
    EXPECT_DOUBLE_EQ(h.b, 1);
    EXPECT_DOUBLE_EQ(h.a, 0.5);
    EXPECT_EQ(accent.with_alpha(0.6).a, 0.6);
    EXPECT_EQ((Color{1, 1, 1, 0.5}).hex(), "#FFFFFF80");
    EXPECT_EQ((Color{143 / 255.0, 180 / 255.0, 1, 1}).hex(), "#8FB4FF");
}

TEST(TextTest, FontsResolveToTheBundledFaces) {
    EXPECT_EQ(resolved_family(Font::system(13)), "Inter");
    EXPECT_EQ(resolved_family(Font::monospaced_digit(13, FontWeight::Semibold)), "Inter");
    EXPECT_EQ(resolved_family(Font::monospaced(12)), "DejaVu Sans Mono");
}

TEST(TextTest, FontSizesArePointsNotScreenPoints) {
    // Inter's line is about 1.21 em: a 13-pt line is about 15.7 points high, not 20.
    Size s = measure_line("Design review", {Font::system(13)});
    EXPECT_NEAR(s.height, 15.7, 0.6);
    Size big = measure_line("Design review", {Font::system(26)});
    EXPECT_NEAR(big.width, 2 * s.width, 0.5);
}

TEST(TextTest, TabularDigitsHaveEqualWidthsAndTrackingWidens) {
    TextStyle tab{Font::monospaced_digit(13)}, prop{Font::system(13)};
    EXPECT_NEAR(measure_line("1111", tab).width, measure_line("0000", tab).width, 0.01);
    EXPECT_LT(measure_line("1111", prop).width, measure_line("0000", prop).width - 1);
    TextStyle tracked = prop;
    tracked.tracking = 1.0;
    double plain = measure_line("TODAY", prop).width, wide = measure_line("TODAY", tracked).width;
    EXPECT_GE(wide - plain, 3.9);
    EXPECT_LE(wide - plain, 5.1);
}

TEST(TextTest, WrappedHeightGrowsWithLinesAndOneLineStaysOneLine) {
    TextStyle style{Font::system(12)};
    double line = measure_line("Short", style).height;
    EXPECT_NEAR(wrapped_height("Short", style, 200), line, 0.01);
    double three =
        wrapped_height("one two three four five six seven eight nine ten eleven", style, 80);
    EXPECT_GT(three, 2.5 * line);
}

TEST(TextTest, OnlyTheFirstBytesOfAHugeTextAreLaidOut) {
    // A megabyte of two-byte characters: cut at a character boundary, never inside one.
    TextStyle style{Font::system(12)};
    std::string huge;
    for (int i = 0; i < 512 * 1024; ++i) huge += "\u00e9";
    std::string kept = huge.substr(0, MAX_LAYOUT_BYTES);
    EXPECT_DOUBLE_EQ(measure_line(huge, style).width, measure_line(kept, style).width);
    EXPECT_DOUBLE_EQ(wrapped_height(huge, style, 300), wrapped_height(kept, style, 300));
    std::string odd = "x" + huge;  // the cut falls inside a character: one byte less is kept
    EXPECT_DOUBLE_EQ(measure_line(odd, style).width,
                     measure_line(odd.substr(0, MAX_LAYOUT_BYTES - 1), style).width);
}

TEST(TextTest, ATooLongLineIsCutWithAnEllipsisInsideItsBox) {
    TextStyle style{Font::system(13), Color{1, 1, 1, 1}};
    std::string text = "A meeting title far too long for its place";
    auto view = std::make_shared<Canvas>(Rect{0, 0, 200, 20}, [&](Painter& p) {
        draw_text(p, text, style, {0, 0, 100, 20});
    });
    Rendering r = render(*view, 1, Color{0, 0, 0, 1});
    int lit_right = 0, lit_inside = 0;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 20; ++y) {
            auto px = r.at_px(x, y);
            if (px.r > 100) (x >= 100 ? lit_right : lit_inside)++;
        }
    EXPECT_GT(lit_inside, 50);
    EXPECT_EQ(lit_right, 0);
}

TEST(TextTest, ASecureFieldDrawsABulletForEachCharacter) {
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
    EXPECT_NE(hidden, pixels("pw-\u00e91", false));
}

TEST(PainterTest, ScaleTwoDoublesEveryPixelAndRoundedCornersStayEmpty) {
    auto view = std::make_shared<Canvas>(Rect{0, 0, 40, 20}, [](Painter& p) {
        p.fill(Path::rounded_rect({0, 0, 40, 20}, 10), Color{1, 0, 0, 1});
    });
    for (double scale : {1.0, 2.0}) {
        Rendering r = render(*view, scale);
        EXPECT_EQ(r.width_px(), 40 * scale);
        EXPECT_EQ(r.height_px(), 20 * scale);
        EXPECT_EQ(r.at(20, 10).r, 255);
        EXPECT_EQ(r.at(20, 10).a, 255);
        EXPECT_EQ(r.at(0.2, 0.2).a, 0) << "scale " << scale;
        EXPECT_EQ(r.at(39.8, 19.8).a, 0) << "scale " << scale;
    }
}

TEST(PainterTest, GradientRunsFromTopColourToBottomColour) {
    auto view = std::make_shared<Canvas>(Rect{0, 0, 10, 100}, [](Painter& p) {
        p.fill_vertical_gradient(Path::rect({0, 0, 10, 100}), Color{1, 1, 1, 1}, Color{0, 0, 0, 1});
    });
    Rendering r = render(*view, 1);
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
    auto ink = [](FontWeight w) {
        auto iv = std::make_shared<ImageView>(Rect{0, 0, 19, 19});
        iv->set_image(Image::symbol("plus", 15, w));
        iv->set_content_tint_color(Color{0, 1, 0, 1});
        iv->set_image_scaling(ImageScaling::ProportionallyUpOrDown);
        Rendering r = render(*iv, 2);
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
    render(*square, 1).write_png(file);
    EXPECT_FALSE(Image::from_file(home.path() / "missing.png"));
    auto img = Image::from_file(file);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->size(), (Size{36, 36}));
    img->set_template(true);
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
