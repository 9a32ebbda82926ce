/*
 * Runs flatten_onto on one-pixel pictures from a table, covering full, half and no opacity as well
 * as layouts that need converting first.
 */
#include "core/picture/flatten.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(FlattenOnto, Table) {
  static const struct {
    const char* name;
    PixelLayout layout;
    std::vector<uint8_t> pixel;
    Rgba colour;
    std::vector<uint8_t> expected;
  } rows[] = {
      {"half-transparent onto white",
       PixelLayout::rgba8,
       {200, 100, 0, 128},
       kWhite,
       {227, 177, 127}},
      {"transparent takes the colour",
       PixelLayout::rgba8,
       {9, 9, 9, 0},
       Rgba{0x12, 0x34, 0x56},
       {0x12, 0x34, 0x56}},
      {"red is red", PixelLayout::rgba8, {0, 0, 0, 0}, Rgba{255, 0, 0}, {255, 0, 0}},
      {"the colour's alpha is not read",
       PixelLayout::rgba8,
       {0, 0, 0, 0},
       Rgba{0, 0, 255, 0},
       {0, 0, 255}},
      {"opaque keeps its colour", PixelLayout::rgba8, {1, 2, 3, 255}, kWhite, {1, 2, 3}},
      {"gray-alpha is blended too", PixelLayout::gray_alpha8, {0, 128}, kWhite, {127, 127, 127}},
      {"no alpha: converted, nothing blended", PixelLayout::gray8, {40}, kBlack, {40, 40, 40}},
  };
  // In the first row, green 100 at alpha 128 over white gives (12800 + 32385 + 127) / 255 = 177 in
  // whole numbers. The gray-alpha row has gray 0, so each channel is (32385 + 127) / 255 = 127.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> p = Picture::from_pixels(1, 1, row.layout, row.pixel);
    ASSERT_TRUE(p);
    Result<Picture> flat = flatten_onto(*p, row.colour);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->layout(), PixelLayout::rgb8);
    // Comparing the whole buffer also proves that exactly three bytes came out, with no alpha left
    // behind.
    EXPECT_EQ(std::vector<uint8_t>(flat->pixels().begin(), flat->pixels().end()), row.expected);
  }
}

}  // namespace
}  // namespace tovik
