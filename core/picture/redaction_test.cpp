/*
 * Checks redaction pixel by pixel on small pictures, mostly of seeded noise, where a changed pixel
 * is very likely to show. The tests cover the rounding of an area to whole pixels, the grid of
 * blocks, the limits of the blur, the effect of order among areas and the layout that comes back.
 * Expected rectangles are written out by hand, so they don't depend on the code under test.
 */
#include "core/picture/redaction.hpp"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/picture/testing/pictures.hpp"

namespace tovik {
namespace {

Picture noise(uint32_t w, uint32_t h, PixelLayout layout) {
  Picture p = *Picture::blank(w, h, layout);
  // Seeded from the size alone, so equal sizes and layouts give equal bytes on each run and a
  // failure can be repeated.
  std::mt19937 random(w * 7 + h);
  for (uint8_t& b : p.pixels())
    b = static_cast<uint8_t>(random());
  return p;
}

const uint8_t* pixel(const Picture& p, uint32_t x, uint32_t y) {
  return p.row(y).data() + size_t{x} * pixel_bytes(p.layout());
}

// Both pictures need the same layout, as the byte count is taken from `a` alone.
bool same_pixel(const Picture& a, const Picture& b, uint32_t x, uint32_t y) {
  return std::equal(pixel(a, x, y), pixel(a, x, y) + pixel_bytes(a.layout()), pixel(b, x, y));
}

TEST(RedactPictureTest, BlackCoversExactlyTheArea) {
  // Worked out for 10 × 8: in the first row 0.2 · 10 gives left 2 and 0.25 · 8 gives top 2; in the
  // last, x = 1 comes to 10, is held to 9, and the width of 3 is cut to the 1 column that remains.
  struct Row {
    const char* what;
    Region area;
    uint32_t left, top, width, height;
  } rows[] = {
      {"inside", {0.2, 0.25, 0.5, 0.5}, 2, 2, 5, 4},
      {"width 0 is one column", {0.5, 0, 0, 1}, 5, 0, 1, 8},
      {"x = 1 is the last column", {1, 0, 0.3, 1}, 9, 0, 1, 8},
  };
  for (const Row& row : rows) {
    const Picture in = noise(10, 8, PixelLayout::rgb8);
    auto out =
        redact_picture(in, std::vector{row.area}, RedactStyle::black, testing::plain_context());
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->layout(), PixelLayout::rgb8);
    for (uint32_t y = 0; y < 8; ++y) {
      for (uint32_t x = 0; x < 10; ++x) {
        const bool inside =
            x >= row.left && x < row.left + row.width && y >= row.top && y < row.top + row.height;
        if (inside) {
          EXPECT_EQ(std::vector<uint8_t>(pixel(*out, x, y), pixel(*out, x, y) + 3),
                    (std::vector<uint8_t>{0, 0, 0}))
              << row.what << " " << x << "," << y;
        } else {
          EXPECT_TRUE(same_pixel(*out, in, x, y)) << row.what << " " << x << "," << y;
        }
      }
    }
  }
}

TEST(RedactPictureTest, PixelateMakesSquareBlocks) {
  // A 100 × 50 region: cell 10, shrunk to 10 × 5 and enlarged back as 10-pixel blocks.
  const Picture in = noise(100, 50, PixelLayout::rgba8);
  const Picture out = *redact_picture(in, std::vector{Region{0, 0, 1, 1}}, RedactStyle::pixelate,
                                      testing::plain_context());
  for (uint32_t y = 0; y < 50; ++y) {
    for (uint32_t x = 0; x < 100; ++x) {
      // Each pixel is compared with the top left one of its block, such as (37, 24) with (30, 20).
      ASSERT_TRUE(
          std::equal(pixel(out, x, y), pixel(out, x, y) + 4, pixel(out, x - x % 10, y - y % 10)))
          << x << "," << y;
    }
  }
  // Without this, one flat colour over the whole area would pass.
  EXPECT_FALSE(std::equal(pixel(out, 0, 0), pixel(out, 0, 0) + 4, pixel(out, 10, 0)));
}

TEST(RedactPictureTest, BlurChangesOnlyTheArea) {
  const Picture in = noise(60, 40, PixelLayout::rgb8);
  // Columns 15…44, rows 10…39: a 30 × 30 region.
  const Picture out = *redact_picture(in, std::vector{Region{0.25, 0.25, 0.5, 0.75}},
                                      RedactStyle::blur, testing::plain_context());
  int changed = 0;
  for (uint32_t y = 0; y < 40; ++y) {
    for (uint32_t x = 0; x < 60; ++x) {
      // The area reaches the last row, so y needs no upper limit.
      const bool inside = x >= 15 && x < 45 && y >= 10;
      if (!inside) {
        EXPECT_TRUE(same_pixel(out, in, x, y)) << x << "," << y;
      } else if (!same_pixel(out, in, x, y)) {
        ++changed;
      }
    }
  }
  // The area has 900 pixels; up to 49 may happen to keep their old value.
  EXPECT_GT(changed, 850);
  // Blurred noise is nearly flat: neighbours differ little.
  for (uint32_t x = 16; x < 44; ++x) {
    EXPECT_NEAR(pixel(out, x, 25)[0], pixel(out, x + 1, 25)[0], 12) << x;
  }
}

TEST(RedactPictureTest, LaterAreasWorkOnWhatEarlierOnesLeft) {
  const Picture in = noise(80, 40, PixelLayout::rgb8);
  const Region left{0, 0, 0.5, 1}, all{0, 0, 1, 1};
  // Black is left out: filling the whole picture gives the same result whatever came before, so
  // the last check would fail.
  for (RedactStyle style : {RedactStyle::blur, RedactStyle::pixelate}) {
    const Picture both =
        *redact_picture(in, std::vector{left, all}, style, testing::plain_context());
    // The picture passes through rgb8 between these two calls, so equality also shows that the
    // trip loses nothing.
    const Picture one_by_one =
        *redact_picture(*redact_picture(in, std::vector{left}, style, testing::plain_context()),
                        std::vector{all}, style, testing::plain_context());
    EXPECT_EQ(both, one_by_one);
    EXPECT_NE(both, *redact_picture(in, std::vector{all}, style, testing::plain_context()));
  }
}

TEST(RedactPictureTest, ResultLayout) {
  struct Row {
    PixelLayout in, want;
  } rows[] = {
      {PixelLayout::gray8, PixelLayout::rgb8},
      {PixelLayout::rgb16, PixelLayout::rgb8},
      {PixelLayout::gray_alpha16, PixelLayout::rgba8},
      {PixelLayout::rgba32f, PixelLayout::rgba8},
  };
  for (const Row& row : rows) {
    for (RedactStyle style : {RedactStyle::blur, RedactStyle::pixelate, RedactStyle::black}) {
      const Picture in = *Picture::blank(30, 20, row.in);
      auto out = redact_picture(in, std::vector{Region{0.1, 0.1, 0.5, 0.5}}, style,
                                testing::plain_context());
      ASSERT_TRUE(out.has_value());
      EXPECT_EQ(out->layout(), row.want) << layout_name(row.in);
    }
  }
  // Transparency survives blurring: the redacted area of a see-through picture stays so.
  const Picture clear = *Picture::blank(30, 20, PixelLayout::rgba8);
  const Picture blurred = *redact_picture(clear, std::vector{Region{0, 0, 1, 1}}, RedactStyle::blur,
                                          testing::plain_context());
  // Equality takes in the colour bytes as well as alpha.
  EXPECT_EQ(blurred, clear);
}

}  // namespace
}  // namespace tovik
