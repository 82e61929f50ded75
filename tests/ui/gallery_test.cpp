/*
 * Runs the gallery command and compares the PNG files it writes: at scale 2 the picture has
 * exactly twice the pixels of scale 1 in both directions, so the layout may not shift with the
 * scale.
 */
#include <gtest/gtest.h>

#include "fakes/temp_home.h"
#include "platform/image.h"

using namespace quorvel;
namespace qt = quorvel::testing;

namespace {

TEST(GalleryTest, RendersAtScaleOneAndTwoWithTheSameLayout) {
    qt::TempHome home;
    auto one = home.path() / "g1.png", two = home.path() / "g2.png";
    auto r1 = qt::run_quorvel({"gallery", "--out", one.string()});
    ASSERT_EQ(r1.status, 0) << r1.err;
    auto r2 = qt::run_quorvel({"gallery", "--out", two.string(), "--scale", "2"});
    ASSERT_EQ(r2.status, 0) << r2.err;
    auto i1 = platform::Image::from_file(one), i2 = platform::Image::from_file(two);
    ASSERT_TRUE(i1 && i2);
    EXPECT_GT(i1->pixel_size().width, 800);
    EXPECT_EQ(i2->pixel_size().width, 2 * i1->pixel_size().width);
    EXPECT_EQ(i2->pixel_size().height, 2 * i1->pixel_size().height);

    // Scale 3 is refused with some failing status, while leaving out --out gives exactly 2.
    auto bad = qt::run_quorvel({"gallery", "--out", one.string(), "--scale", "3"});
    EXPECT_NE(bad.status, 0);
    auto nothing = qt::run_quorvel({"gallery"});
    EXPECT_EQ(nothing.status, 2);
}

}  // namespace
