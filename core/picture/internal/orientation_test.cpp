/*
 * Checks orientation on pictures small enough to work out by hand. One test runs a table of all
 * eight values and two outside the range; the other uses pixels wider than a byte.
 */
#include "core/picture/internal/orientation.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

// A 3 × 2 picture whose pixels are numbered in reading order:
//   1 2 3
//   4 5 6
TEST(OrientPicture, EveryOrientation) {
  // Values 0 and 9 must behave as 1. In the row for 5 the source is read down its columns: 1 4,
  // then 2 5, then 3 6.
  static const struct {
    uint8_t orientation;
    uint32_t width, height;
    std::vector<uint8_t> expected;
  } rows[] = {
      {1, 3, 2, {1, 2, 3, 4, 5, 6}}, {2, 3, 2, {3, 2, 1, 6, 5, 4}}, {3, 3, 2, {6, 5, 4, 3, 2, 1}},
      {4, 3, 2, {4, 5, 6, 1, 2, 3}}, {5, 2, 3, {1, 4, 2, 5, 3, 6}}, {6, 2, 3, {4, 1, 5, 2, 6, 3}},
      {7, 2, 3, {6, 3, 5, 2, 4, 1}}, {8, 2, 3, {3, 6, 2, 5, 1, 4}}, {0, 3, 2, {1, 2, 3, 4, 5, 6}},
      {9, 3, 2, {1, 2, 3, 4, 5, 6}},
  };
  Result<Picture> source = Picture::from_pixels(3, 2, PixelLayout::gray8, {1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(source);
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "orientation " << int{row.orientation});
    Result<Picture> out = orient_picture(*source, row.orientation);
    ASSERT_TRUE(out);
    // The sizes are checked apart from the pixels, since 3 × 2 and 2 × 3 hold the same number of
    // bytes.
    EXPECT_EQ(out->width(), row.width);
    EXPECT_EQ(out->height(), row.height);
    EXPECT_EQ(std::vector<uint8_t>(out->pixels().begin(), out->pixels().end()), row.expected);
  }
}

TEST(OrientPicture, KeepsWidePixelsWhole) {
  // Two rgba16 pixels (8 bytes each) swap places whole under a mirror.
  std::vector<uint8_t> bytes(16);
  // With bytes 0 to 15 the mirror must give 8 to 15, then 0 to 7; reversing single bytes would
  // give 15 down to 0.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i);
  Result<Picture> p = Picture::from_pixels(2, 1, PixelLayout::rgba16, bytes);
  ASSERT_TRUE(p);
  Result<Picture> out = orient_picture(*p, 2);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->layout(), PixelLayout::rgba16);
  std::vector<uint8_t> expected(bytes.begin() + 8, bytes.end());
  expected.insert(expected.end(), bytes.begin(), bytes.begin() + 8);
  EXPECT_EQ(std::vector<uint8_t>(out->pixels().begin(), out->pixels().end()), expected);
}

}  // namespace
}  // namespace tovik
