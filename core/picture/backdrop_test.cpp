/*
 * Checks the finished canvas at chosen pixels, with expected values worked out from the padding,
 * radius and shadow formulas. Solid gray input makes any trace of background or shadow easy to
 * see. Features a test does not study are turned off by a zero or a false flag, so that one effect
 * is measured at a time.
 */
#include "core/picture/backdrop.hpp"

#include <array>

#include <gtest/gtest.h>

#include "core/picture/testing/pictures.hpp"

namespace tovik {
namespace {

Picture gray(uint32_t w, uint32_t h, uint8_t v) {
  Picture p = *Picture::blank(w, h, PixelLayout::rgb8);
  std::fill(p.pixels().begin(), p.pixels().end(), v);
  return p;
}

// The background is red and the input opaque, so a canvas even one pixel too large, or a misplaced
// picture, would break the equality. The shadow is asked for but skipped at padding 0.
TEST(AddBackdropTest, NoPaddingMeansNoShadow) {
  const Picture in = gray(30, 20, 90);
  auto out = add_backdrop(in, {.padding = 0, .color = "#ff0000", .radius = 0, .shadow = true},
                          testing::plain_context());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, *to_rgba8(in));
}

// The picture covers columns 10 to 109 and rows 10 to 59; the probes sit on both sides of its
// first and last corner.
TEST(AddBackdropTest, PaddingAndColour) {
  // padding 0.1 of the longer side 100: 10 pixels all round.
  const Picture out = *add_backdrop(
      gray(100, 50, 90), {.padding = 0.1f, .color = "#00ff00", .radius = 0, .shadow = false},
      testing::plain_context());
  ASSERT_EQ(out.width(), 120u);
  ASSERT_EQ(out.height(), 70u);
  EXPECT_EQ(testing::rgba_at(out, 9, 9), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(testing::rgba_at(out, 10, 10), (std::array<uint8_t, 4>{90, 90, 90, 255}));
  EXPECT_EQ(testing::rgba_at(out, 109, 59), (std::array<uint8_t, 4>{90, 90, 90, 255}));
  EXPECT_EQ(testing::rgba_at(out, 110, 60), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST(AddBackdropTest, HalfRadiusMakesSemicircleEnds) {
  // 1000 × 500 with radius 0.5: R = 250, the short sides become semicircles.
  const Picture out = *add_backdrop(
      gray(1000, 500, 200), {.padding = 0, .color = "transparent", .radius = 0.5f, .shadow = false},
      testing::plain_context());
  EXPECT_EQ(testing::rgba_at(out, 0, 0)[3], 0);
  EXPECT_EQ(testing::rgba_at(out, 999, 0)[3], 0);
  // The centre of this pixel is about 249.5 from the arc's centre, so its coverage is 0.9995,
  // which truncates to 254 and not 255.
  EXPECT_EQ(testing::rgba_at(out, 0, 250)[3], 254);
  EXPECT_EQ(testing::rgba_at(out, 500, 0)[3], 255);
  EXPECT_EQ(testing::rgba_at(out, 500, 250)[3], 255);
  EXPECT_EQ(testing::rgba_at(out, 70, 70)[3], 0);  // just outside the arc of the corner
  EXPECT_EQ(testing::rgba_at(out, 250, 1)[3], 255);
}

// Letter case is ignored, but a trailing space makes the word unknown and gives white. In the
// eight-digit form alpha comes last: 40 in hexadecimal is 64. Padding is 5 pixels, so (0, 0) is
// background.
TEST(AddBackdropTest, ColourWords) {
  struct Row {
    const char* color;
    std::array<uint8_t, 4> background;
  } rows[] = {
      {"Transparent", {0, 0, 0, 0}},
      {"transparent ", {255, 255, 255, 255}},
      {"#10203040", {16, 32, 48, 64}},
  };
  for (const Row& row : rows) {
    const Picture out = *add_backdrop(
        gray(20, 20, 0), {.padding = 0.25f, .color = row.color, .radius = 0, .shadow = false},
        testing::plain_context());
    EXPECT_EQ(testing::rgba_at(out, 0, 0), row.background) << row.color;
  }
}

TEST(AddBackdropTest, ShadowFallsBelow) {
  const Picture out = *add_backdrop(
      gray(200, 100, 255), {.padding = 0.2f, .color = "#ffffff", .radius = 0.05f, .shadow = true},
      testing::plain_context());
  ASSERT_EQ(out.width(), 280u);
  // Just under the picture's bottom edge the shadow darkens the white; just above its top edge
  // (the shadow moves down by trunc(0.6 × 4) = 2 pixels) it is lighter.
  const auto below = testing::rgba_at(out, 140, 142)[0], above = testing::rgba_at(out, 140, 37)[0];
  // Rows 142 and 37 are each the third row outside the picture, which spans rows 40 to 139, so the
  // downward shift accounts for the difference.
  EXPECT_LT(below, 245);
  EXPECT_LT(below, above);
  EXPECT_EQ(testing::rgba_at(out, 0, 0),
            (std::array<uint8_t, 4>{255, 255, 255, 255}));  // far away: nothing
  EXPECT_EQ(testing::rgba_at(out, 140, 90),
            (std::array<uint8_t, 4>{255, 255, 255, 255}));  // the picture
}

// Padding is 1 and the radius 2, so both rounding and shadow run, the shadow on a 12 × 12 canvas
// shrunk to 3 × 3.
TEST(AddBackdropTest, AnyLayoutBecomesRgba8) {
  for (PixelLayout layout : {PixelLayout::gray8, PixelLayout::rgba16, PixelLayout::rgb32f}) {
    auto out = add_backdrop(*Picture::blank(10, 10, layout),
                            {.padding = 0.1f, .color = "#000000", .radius = 0.2f, .shadow = true},
                            testing::plain_context());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->layout(), PixelLayout::rgba8) << layout_name(layout);
  }
}

TEST(AddBackdropTest, TooLargeFails) {
  // Padding 1 on a 1 × 20000 strip: a canvas of 40001 × 60000.
  auto out = add_backdrop(*Picture::blank(1, 20000, PixelLayout::gray8),
                          {.padding = 1, .color = "#000000", .radius = 0, .shadow = false},
                          testing::plain_context());
  // The canvas would hold about 2.4 billion pixels, while the input takes only 20,000 bytes.
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(),
            error_from_message(
                "The padded picture would be larger than 300 megapixels. Use less padding."));
}

}  // namespace
}  // namespace tovik
