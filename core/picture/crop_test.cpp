/*
 * Crops pictures whose pixels record their own position, then decodes the corners of the result to
 * learn which source rectangle was taken. numbered writes the positions and source_of reads them
 * back, so the two must agree on the byte order.
 */
#include "core/picture/crop.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// A picture whose every pixel holds its own column (red, green) and row (blue, alpha), so that a
// cut shows where it was taken from.
Picture numbered(uint32_t width, uint32_t height) {
  auto picture = Picture::blank(width, height, PixelLayout::rgba8);
  EXPECT_TRUE(picture);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* p = picture->row(y).data() + size_t{x} * 4;
      // A position can pass 255, so it is split into low and high bytes: column 999 is stored as
      // 231 and 3, and 3 × 256 + 231 = 999.
      p[0] = static_cast<uint8_t>(x & 255);
      p[1] = static_cast<uint8_t>(x >> 8);
      p[2] = static_cast<uint8_t>(y & 255);
      p[3] = static_cast<uint8_t>(y >> 8);
    }
  }
  return std::move(*picture);
}

struct Spot {
  uint32_t x, y;
  friend bool operator==(const Spot&, const Spot&) = default;
};

Spot source_of(const Picture& cut, uint32_t x, uint32_t y) {
  const uint8_t* p = cut.row(y).data() + size_t{x} * 4;
  return {p[0] + (uint32_t{p[1]} << 8), p[2] + (uint32_t{p[3]} << 8)};
}

TEST(CropTest, TheRegionBecomesWholePixelsInsideThePicture) {
  const double nan = std::nan("");
  // The source size w × h comes before the expected rectangle. In the last case 0.25 × 2 = 0.5
  // rounds up to 1 for both left and width, which still ends at the picture's edge of 2.
  struct Case {
    const char* name;
    Region region;
    uint32_t w, h;
    uint32_t left, top, width, height;
  } cases[] = {
      {"fractions", {0.1, 0.2, 0.5, 0.5}, 1000, 500, 100, 100, 500, 250},
      {"corner pixel", {1, 1, 0, 0}, 1000, 500, 999, 499, 1, 1},
      {"width 0 is one pixel", {0.5, 0, 0, 1}, 10, 10, 5, 0, 1, 10},
      {"starting at 1 gives the last column", {1, 0, 1, 1}, 10, 4, 9, 0, 1, 4},
      {"negative and NaN are 0", {-3, nan, nan, 2}, 8, 6, 0, 0, 1, 6},
      {"too wide is cut at the edge", {0.5, 0.5, 1, 1}, 8, 6, 4, 3, 4, 3},
      {"halves round away from zero", {0.25, 0, 0.25, 1}, 2, 1, 1, 0, 1, 1},
  };
  for (const Case& c : cases) {
    auto cut = crop_picture(numbered(c.w, c.h), c.region);
    ASSERT_TRUE(cut) << c.name;
    EXPECT_EQ(cut->width(), c.width) << c.name;
    EXPECT_EQ(cut->height(), c.height) << c.name;
    EXPECT_EQ(cut->layout(), PixelLayout::rgba8) << c.name;
    EXPECT_EQ(source_of(*cut, 0, 0), (Spot{c.left, c.top})) << c.name;
    // Together with the first pixel, the last one shows that the cut is neither shifted nor
    // rescaled.
    EXPECT_EQ(source_of(*cut, c.width - 1, c.height - 1),
              (Spot{c.left + c.width - 1, c.top + c.height - 1}))
        << c.name;
  }
}

TEST(CropTest, AnEmptyPictureStaysEmpty) {
  auto cut = crop_picture(Picture(), {0.5, 0.5, 0.5, 0.5});
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->empty());
}

}  // namespace
}  // namespace tovik
