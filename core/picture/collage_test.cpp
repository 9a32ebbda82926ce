/*
 * Builds collages from small pictures of known colour and reads single pixels back to see where
 * each one landed. The expected canvas sizes and coordinates follow from the clamped cell, the
 * aspect, the gap and the column count, so a change to any of those rules moves a sampled pixel
 * onto another colour. Most sources come from solid; halves adds a colour edge that shows which
 * part was kept when filling or fitting.
 */
#include "core/picture/collage.hpp"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "core/picture/testing/pictures.hpp"

namespace tovik {
namespace {

// Repeats the four bytes over the whole buffer; i % 4 picks the channel because an rgba8 pixel
// takes four bytes. The blank picture is dereferenced unchecked, so keep the sizes small and above
// zero.
Picture solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> rgba) {
  Picture p = *Picture::blank(w, h, PixelLayout::rgba8);
  for (size_t i = 0; i < p.pixels().size(); ++i)
    p.pixels()[i] = rgba[i % 4];
  return p;
}

constexpr std::array<uint8_t, 4> kRed = {255, 0, 0, 255};
constexpr std::array<uint8_t, 4> kGreen = {0, 255, 0, 255};
constexpr std::array<uint8_t, 4> kBlue = {0, 0, 255, 255};
constexpr std::array<uint8_t, 4> kClear = {0, 0, 0, 0};

TEST(MakeCollageTest, GridFromTheExample) {
  // Three pictures, columns 0, cell 10, aspect 10, gap 8: one column of 32 × 160 cells.
  const std::vector<Picture> pictures(3, solid(4, 4, kBlue));
  auto out = make_collage(
      pictures, {.columns = 0, .cell = 10, .aspect = 10, .gap = 8, .background = "transparent"},
      testing::plain_context());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->layout(), PixelLayout::rgba8);
  // The cell of 10 is raised to 32 and the aspect of 10 lowered to 5, so the width is 32 + 2 × 8 =
  // 48 and the height 3 × 160 + 4 × 8 = 512.
  EXPECT_EQ(out->width(), 48u);
  EXPECT_EQ(out->height(), 512u);
  EXPECT_EQ(testing::rgba_at(*out, 3, 3), kClear);  // the gap
  // The 4 × 4 picture grows to 32 × 32 and is centred in its 160-high cell, covering rows 72 to
  // 103; row 88 lies in its middle.
  EXPECT_EQ(testing::rgba_at(*out, 24, 8 + 80), kBlue);
}

TEST(MakeCollageTest, CellsAfterTheLastPictureStayBackground) {
  // Five pictures of exactly the cell's size in two columns: three rows, the last one half full.
  const std::vector<Picture> pictures(5, solid(40, 40, kBlue));
  const Picture out = *make_collage(
      pictures, {.columns = 2, .cell = 40, .aspect = 1, .gap = 4, .background = "#ff0000"},
      testing::plain_context());
  ASSERT_EQ(out.width(), 2 * 40 + 3 * 4u);
  ASSERT_EQ(out.height(), 3 * 40 + 4 * 4u);
  EXPECT_EQ(testing::rgba_at(out, 0, 0), kRed);
  EXPECT_EQ(testing::rgba_at(out, 4, 4), kBlue);    // the first cell's corner
  // The second column starts at 4 + 40 + 4 = 48 and ends at 87.
  EXPECT_EQ(testing::rgba_at(out, 87, 4), kBlue);   // the second cell's far corner
  EXPECT_EQ(testing::rgba_at(out, 43, 50), kBlue);  // the third
  EXPECT_EQ(testing::rgba_at(out, 4, 130), kBlue);  // the fifth, bottom left
  EXPECT_EQ(testing::rgba_at(out, 60, 100), kRed);  // the empty sixth cell
  // Columns 44 to 47 and rows 88 to 91 are gaps, so this point is where two of them cross.
  EXPECT_EQ(testing::rgba_at(out, 46, 90), kRed);
}

// A picture whose left half is green and right half blue, 80 × 40, into a 40 × 40 cell.
Picture halves() {
  Picture p = solid(80, 40, kGreen);
  for (uint32_t y = 0; y < 40; ++y) {
    // Only green and blue change; red 0 and alpha 255 are already right from kGreen.
    for (uint32_t x = 40; x < 80; ++x)
      p.row(y)[x * 4 + 1] = 0, p.row(y)[x * 4 + 2] = 255;
  }
  return p;
}

TEST(MakeCollageTest, FillCoversTheCellAndCropsTheMiddle) {
  const Picture out = *make_collage(
      std::vector{halves()},
      {.columns = 1, .cell = 40, .aspect = 1, .gap = 0, .background = "#ff0000", .fill = true},
      testing::plain_context());
  ASSERT_EQ(out.width(), 40u);
  // The middle 40 columns of the 80: 20 green, then 20 blue; no background shows.
  EXPECT_EQ(testing::rgba_at(out, 5, 0), kGreen);
  // The cover factor is max(40 / 80, 40 / 40) = 1, so the picture keeps its size and columns 20 to
  // 59 are kept; output column 35 is source column 55, in the blue half.
  EXPECT_EQ(testing::rgba_at(out, 35, 39), kBlue);
  // Steps of 13 visit rows 0, 13, 26 and 39, which takes in both the top and bottom edges.
  for (uint32_t y = 0; y < 40; y += 13) {
    for (uint32_t x = 0; x < 40; ++x)
      EXPECT_NE(testing::rgba_at(out, x, y), kRed) << x << "," << y;
  }
}

TEST(MakeCollageTest, WithoutFillThePictureFitsCentred) {
  const Picture out = *make_collage(
      std::vector{halves()},
      {.columns = 1, .cell = 40, .aspect = 1, .gap = 0, .background = "#ff0000", .fill = false},
      testing::plain_context());
  // Scaled to 40 × 20 and placed at y = 10.
  EXPECT_EQ(testing::rgba_at(out, 20, 5), kRed);
  // The samples keep away from column 20, where scaling may mix the two halves.
  EXPECT_EQ(testing::rgba_at(out, 5, 15), kGreen);
  EXPECT_EQ(testing::rgba_at(out, 35, 25), kBlue);
  EXPECT_EQ(testing::rgba_at(out, 20, 34), kRed);
}

TEST(MakeCollageTest, TransparentPicturesAreBlended) {
  const Picture out =
      *make_collage(std::vector{solid(32, 32, {0, 0, 255, 128})},
                    {.columns = 1, .cell = 32, .aspect = 1, .gap = 0, .background = "#ff0000"},
                    testing::plain_context());
  // Over opaque red, blue at alpha 128 leaves 255 − 128 = 127 of the red and adds 128 of blue; the
  // result stays opaque.
  EXPECT_EQ(testing::rgba_at(out, 10, 10), (std::array<uint8_t, 4>{127, 0, 128, 255}));
}

TEST(MakeCollageTest, AnyLayoutBecomesRgba8) {
  std::vector<Picture> pictures;
  // Each 50 × 20 picture matches its cell exactly, since 50 × 0.4 = 20. The samples are zero,
  // which means opaque black without an alpha channel but fully clear with one.
  for (PixelLayout layout : {PixelLayout::gray16, PixelLayout::rgb32f, PixelLayout::gray_alpha8})
    pictures.push_back(*Picture::blank(50, 20, layout));
  auto out = make_collage(
      pictures, {.columns = 3, .cell = 50, .aspect = 0.4f, .gap = 2, .background = "#ffffff"},
      testing::plain_context());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(out->layout(), PixelLayout::rgba8);
  EXPECT_EQ(testing::rgba_at(*out, 10, 10),
            (std::array<uint8_t, 4>{0, 0, 0, 255}));  // gray16 black
  // The third cell starts at 2 × (50 + 2) + 2 = 106, so column 120 is inside it and the white
  // background shows through.
  EXPECT_EQ(testing::rgba_at(*out, 120, 10),
            (std::array<uint8_t, 4>{255, 255, 255, 255}));  // clear gray
}

TEST(MakeCollageTest, TooLargeFails) {
  // Each side would be 100 + 2 × 4,000,000,000 = 8,000,000,100, which overflows 32 bits, and the
  // area overflows even 64 bits; the limit must still be noticed.
  auto out = make_collage(std::vector{solid(4, 4, kBlue)},
                          {.columns = 1, .cell = 100, .aspect = 1, .gap = 4000000000u},
                          testing::plain_context());
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), error_from_message("The collage would be larger than 300 megapixels. "
                                            "Use fewer pictures, smaller cells or a smaller gap."));
}

}  // namespace
}  // namespace tovik
