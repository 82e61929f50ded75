#include "platform/gtk/tray_icon.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "theme/theme.h"

namespace quorvel::platform::gtk {
namespace {

struct Argb {
    int a, r, g, b;
};

// Rows follow each other without padding. In a 22 px picture the pixel at 11, 11 starts at byte
// (11 * 22 + 11) * 4 = 1012. There is no range check, so x and y must be below size.
Argb pixel(const std::vector<std::uint8_t>& data, int size, int x, int y) {
    std::size_t i = (static_cast<std::size_t>(y) * size + x) * 4;
    return {data[i], data[i + 1], data[i + 2], data[i + 3]};
}

// Adding a half rounds to the nearest step: 0.5 gives 128, where plain truncation would give 127.
int byte(double c) {
    return static_cast<int>(c * 255 + 0.5);
}

TEST(TrayIcon, TemplateImageTakesTheTintInEveryVisiblePixel) {
    auto plus = Image::symbol("plus", 22, FontWeight::Semibold);
    ASSERT_TRUE(plus);
    const Color amber = theme::ALERT_TEXT;
    auto data = tray_icon_argb({plus, amber, true}, 22);
    ASSERT_EQ(data.size(), 22u * 22u * 4u);
    int solid = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 22; ++x) {
            Argb p = pixel(data, 22, x, y);
            if (p.a < 200) continue;
            ++solid;
            EXPECT_NEAR(p.r, byte(amber.r), 2);
            EXPECT_NEAR(p.g, byte(amber.g), 2);
            EXPECT_NEAR(p.b, byte(amber.b), 2);
        }
    // The loop would also pass on an empty picture, so this makes sure that something was drawn.
    EXPECT_GT(solid, 20);
    // The plus crosses the middle; the corners stay clear.
    EXPECT_GT(pixel(data, 22, 11, 11).a, 200);
    EXPECT_EQ(pixel(data, 22, 0, 0).a, 0);
}

TEST(TrayIcon, OwnColoursStayOutsideThePhasesAndGiveWayInThem) {
    auto update = Image::from_file(std::string(QUORVEL_RESOURCES_DIR) + "/menubar_icon_update.png");
    ASSERT_TRUE(update);
    update->set_template(false);
    const Color bar{0.9, 0.9, 0.9, 1};
    auto own = tray_icon_argb({update, bar, false}, 32);
    bool coloured = false;  // the update image's green dot
    for (std::size_t i = 0; i + 3 < own.size(); i += 4)
        if (own[i] > 200 && own[i + 2] > own[i + 1] + 40) coloured = true;
    EXPECT_TRUE(coloured);

    const Color green = theme::LIVE_DOT;
    auto phase = tray_icon_argb({update, green, true}, 32);
    for (std::size_t i = 0; i + 3 < phase.size(); i += 4) {
        if (phase[i] < 200) continue;
        EXPECT_NEAR(phase[i + 1], byte(green.r), 2);
        EXPECT_NEAR(phase[i + 2], byte(green.g), 2);
        EXPECT_NEAR(phase[i + 3], byte(green.b), 2);
    }
}

// A found update stays in sight while the icon carries the countdown or the started mark: the
// update image's dot sits in the corner, apart from the face; the normal image leaves none.
TEST(TrayIcon, AFoundUpdateKeepsItsMarkOnEveryFace) {
    auto update = Image::from_file(std::string(QUORVEL_RESOURCES_DIR) + "/menubar_icon_update.png");
    auto normal = Image::from_file(std::string(QUORVEL_RESOURCES_DIR) + "/menubar_icon.png");
    ASSERT_TRUE(update && normal);
    update->set_template(false);
    normal->set_template(true);
    const Color light{0.9, 0.9, 0.9, 1};
    auto is_mark = [](Argb p) { return p.a > 200 && p.g > p.r + 60 && p.g > p.b + 30; };
    struct Case {
        const char* what;
        IconFace face;
        Color tint;
        bool phase;
    } cases[] = {
        {"countdown", {IconFace::Kind::Countdown, "12"}, light, false},
        {"imminent", {IconFace::Kind::Countdown, "4:59"}, theme::ALERT_TEXT, true},
        {"started", {IconFace::Kind::Started, ""}, theme::LIVE_DOT, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int size : {16, 22, 32}) {
            auto with_update = tray_icon_argb({update, c.tint, c.phase, c.face}, size);
            auto without = tray_icon_argb({normal, c.tint, c.phase, c.face}, size);
            int centre = static_cast<int>(size * 0.8);
            EXPECT_TRUE(is_mark(pixel(with_update, size, centre, centre))) << size;
            EXPECT_FALSE(is_mark(pixel(without, size, centre, centre))) << size;
            // A clear ring keeps the mark apart from the face (left of the mark, mid-ring).
            if (size >= 22) {
                int ring_x = static_cast<int>(size * (0.8 - 0.17 - 0.035));
                EXPECT_LT(pixel(with_update, size, ring_x, centre).a, 60) << size;
            }
            // The face itself is still drawn, outside the corner.
            int face_pixels = 0;
            for (int y = 0; y < size / 2; ++y)
                for (int x = 0; x < size; ++x)
                    face_pixels += pixel(with_update, size, x, y).a > 100;
            EXPECT_GT(face_pixels, 4) << size;
        }
    }
}

TEST(TrayIcon, TheCountdownIsDrawnSharpInTheTintAtEverySize) {
    const Color light{0.9, 0.9, 0.9, 1};
    for (int size : {16, 22, 24, 32, 48})
        for (const char* text : {"12", "1h", "4:59"}) {
            // There is no image here, so the face alone has to fill the picture.
            auto data = tray_icon_argb(
                {std::nullopt, light, false, {IconFace::Kind::Countdown, text}}, size);
            ASSERT_EQ(data.size(), static_cast<std::size_t>(size * size * 4));
            int inked = 0, solid = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    Argb p = pixel(data, size, x, y);
                    if (p.a == 0) continue;
                    ++inked;
                    if (p.a < 200) continue;
                    ++solid;
                    // The tint is grey, so one channel stands for all three.
                    EXPECT_NEAR(p.r, byte(light.r), 2);
                }
            // Hinted on whole pixels, much of the ink is solid (a smeared text is all grey);
            // "4:59" in 16 px is set too small for that, but has solid strokes still.
            if (std::string(text).size() <= 2) {
                // At least a third of the inked pixels must be solid: with 90 inked, 30 are
                // needed.
                EXPECT_GE(solid * 3, inked) << text << " at " << size;
            }
            EXPECT_GT(solid, 0) << text << " at " << size;
            // Centred with room above and below.
            for (int x = 0; x < size; ++x) {
                EXPECT_EQ(pixel(data, size, x, 0).a, 0) << text << " at " << size;
                EXPECT_EQ(pixel(data, size, x, size - 1).a, 0) << text << " at " << size;
            }
        }
    auto twelve =
        tray_icon_argb({std::nullopt, light, false, {IconFace::Kind::Countdown, "12"}}, 22);
    auto eleven =
        tray_icon_argb({std::nullopt, light, false, {IconFace::Kind::Countdown, "11"}}, 22);
    // Size and tint are the same, so only the last digit can make the difference.
    EXPECT_NE(twelve, eleven);
}

// Each second of the last five minutes is drawn in one font size, so its digits stand as tall
// (a size of its own each second would cost a font match each second, too). Every text has a
// round digit, whose overshoot reaches past a flat one's.
TEST(TrayIcon, EverySecondOfTheCountdownHasTheSameHeight) {
    const Color amber = theme::ALERT_TEXT;
    auto ink_rows = [&](const char* text, int size) {
        auto data =
            tray_icon_argb({std::nullopt, amber, true, {IconFace::Kind::Countdown, text}}, size);
        int top = size, bottom = -1;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (pixel(data, size, x, y).a >= 128) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return std::pair{top, bottom};
    };
    for (int size : {16, 22, 24, 32, 48}) {
        const auto first = ink_rows("4:59", size);
        ASSERT_LT(first.first, first.second) << size;
        for (const char* text : {"4:08", "3:11", "1:07", "0:00", "2:30", "1:19"})
            EXPECT_EQ(ink_rows(text, size), first) << text << " at " << size;
    }
}

TEST(TrayIcon, StartedMarkIsADotInThePhaseColour) {
    const Color green = theme::LIVE_DOT;
    auto data = tray_icon_argb({std::nullopt, green, true, {IconFace::Kind::Started, ""}}, 22);
    // The width is even, so 11, 11 is one of the four pixels that touch the centre. The clear
    // pixels checked below, 1, 1 and 20, 20, mirror each other across it.
    Argb centre = pixel(data, 22, 11, 11);
    EXPECT_EQ(centre.a, 255);
    EXPECT_NEAR(centre.g, byte(green.g), 2);
    EXPECT_EQ(pixel(data, 22, 1, 1).a, 0);
    EXPECT_EQ(pixel(data, 22, 20, 20).a, 0);
}

TEST(TrayIcon, SymbolicFileIsShapesOnly) {
    auto file = std::filesystem::temp_directory_path() / "quorvel-tray-icon-test-symbolic.svg";
    ASSERT_TRUE(write_tray_icon_svg(
        {std::nullopt, Color{0.9, 0.9, 0.9, 1}, false, {IconFace::Kind::Countdown, "12"}}, 48,
        file));
    // Stream buffer iterators take the file as it is, white space included.
    std::ifstream in(file);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(file);
    // A bar recolours a symbolic icon's shapes; text or bitmaps would keep their own colour.
    EXPECT_NE(svg.find("<path"), std::string::npos);
    EXPECT_EQ(svg.find("<text"), std::string::npos);
    EXPECT_EQ(svg.find("<image"), std::string::npos);
}

TEST(TrayIcon, NoImageGivesNoPixels) {
    // With neither an image nor a face to draw, the result is an empty buffer and a null pixbuf,
    // not a transparent picture of the asked size.
    EXPECT_TRUE(tray_icon_argb({std::nullopt, Color{}, false}, 22).empty());
    EXPECT_EQ(tray_icon_pixbuf({std::nullopt, Color{}, false}, 22), nullptr);
}

TEST(TrayIcon, PixbufAndPngHaveTheRequestedSize) {
    // The symbol is made for 22 px but drawn at 48, so the output has to follow the requested size
    // and not that of the image.
    auto plus = Image::symbol("plus", 22);
    auto pixbuf = tray_icon_pixbuf({plus, Color{1, 1, 1, 1}, false}, 48);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf.get()), 48);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf.get()), 48);
    auto file = std::filesystem::temp_directory_path() / "quorvel-tray-icon-test.png";
    ASSERT_TRUE(write_tray_icon_png({plus, Color{1, 1, 1, 1}, false}, 48, file));
    auto back = Image::from_file(file);
    std::filesystem::remove(file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixel_size(), (Size{48, 48}));
}

}  // namespace
}  // namespace quorvel::platform::gtk
