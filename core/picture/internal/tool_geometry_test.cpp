/*
 * Checks the geometry functions against tables of worked numbers, one test for each function or
 * pair of plans. Each test loops over its rows, calls the function and compares the fields or the
 * whole struct, and the text streamed into a check names the row that failed. Most limits and
 * roundings in the tables can be worked out by hand, so a changed rule shows up as a changed
 * number.
 */
#include "core/picture/internal/tool_geometry.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tovik::picture_internal {
namespace {

// In the row for halves, 0.125 x 4 = 0.5 gives 1 and 0.375 x 4 = 1.5 gives 2. For the single
// pixel, 0.7 rounds to 1 and is held back to column 0, while its width stays 1.
TEST(ToolGeometryTest, RegionPixels) {
  struct Row {
    const char* what;
    double x, y, w, h;
    uint32_t width, height;
    PixelRect want;
  } rows[] = {
      {"inside", 0.25, 0.5, 0.5, 0.25, 100, 40, {25, 20, 50, 10}},
      {"width 0 still one column", 0.5, 0, 0, 1, 10, 4, {5, 0, 1, 4}},
      {"x = 1 is the last column", 1, 1, 0.5, 0.5, 10, 4, {9, 3, 1, 1}},
      {"cut at the edge", 0.75, 0, 0.5, 2, 100, 50, {75, 0, 25, 50}},
      {"fractions held to 0…1", -0.5, -1, 3, 3, 8, 6, {0, 0, 8, 6}},
      {"halves away from zero", 0.125, 0.375, 0.125, 0.375, 4, 4, {1, 2, 1, 2}},
      {"not a number counts as 0", NAN, 0, NAN, 0.5, 10, 10, {0, 0, 1, 5}},
      {"one pixel", 0.7, 0.2, 0.9, 0.9, 1, 1, {0, 0, 1, 1}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(region_pixels(row.x, row.y, row.w, row.h, row.width, row.height), row.want)
        << row.what;
  }
}

// Both plans are checked on the same regions. For 400 x 120 the blur shrinks to 400 / 6 = 66 by 20
// with sigma 400 / 40 = 10, and the cell is 40, giving 10 x 3. For 1000 x 20 the cell of 100 is
// taller than the region, so 20 / 100 = 0 is lifted to 1.
TEST(ToolGeometryTest, BlurAndPixelatePlans) {
  struct Row {
    uint32_t rw, rh;
    PictureSize blur_small;
    float sigma;
    uint32_t cell;
    PictureSize pixel_small;
  } rows[] = {
      {30, 30, {5, 5}, 2.0f, 8, {3, 3}}, {100, 50, {16, 8}, 2.5f, 10, {10, 5}},
      {40, 40, {6, 6}, 2.0f, 8, {5, 5}}, {400, 120, {66, 20}, 10.0f, 40, {10, 3}},
      {5, 3, {1, 1}, 2.0f, 8, {1, 1}},   {1000, 20, {166, 3}, 25.0f, 100, {10, 1}},
  };
  for (const Row& row : rows) {
    const BlurPlan blur = blur_plan(row.rw, row.rh);
    EXPECT_EQ(blur.small, row.blur_small) << row.rw << "x" << row.rh;
    // Exact comparison works here because the expected values, such as 100 / 40 = 2.5, have exact
    // float forms.
    EXPECT_EQ(blur.sigma, row.sigma) << row.rw << "x" << row.rh;
    const PixelatePlan pixelate = pixelate_plan(row.rw, row.rh);
    EXPECT_EQ(pixelate.cell, row.cell) << row.rw << "x" << row.rh;
    EXPECT_EQ(pixelate.small, row.pixel_small) << row.rw << "x" << row.rh;
  }
}

// The first row lifts columns 0 to 1 and cell 10 to 32, and holds aspect 10 to 5, so a cell is 160
// high and the canvas is 32 + 2 x 8 = 48 by 3 x 160 + 4 x 8 = 512. Without pictures there are no
// rows, and one gap of 5 is the whole height. The huge gap needs three gaps across,
// 12,000,000,000, which 32 bits cannot hold.
TEST(ToolGeometryTest, CollageGrid) {
  struct Row {
    const char* what;
    size_t n;
    uint32_t columns, cell;
    float aspect;
    uint32_t gap;
    uint32_t want_columns, want_rows, want_cw, want_ch;
    uint64_t want_width, want_height;
  } rows[] = {
      {"columns 0, small cell, tall aspect", 3, 0, 10, 10, 8, 1, 3, 32, 160, 48, 512},
      {"two columns", 5, 2, 100, 1, 10, 2, 3, 100, 100, 230, 340},
      {"no more columns than pictures", 2, 5, 50, 0.5f, 0, 2, 1, 50, 25, 100, 25},
      {"at most 12 columns", 30, 20, 50, 1, 1, 12, 3, 50, 50, 613, 154},
      {"cell at most 4000, aspect at least 0.2", 1, 1, 9000, 0.01f, 0, 1, 1, 4000, 800, 4000, 800},
      {"height rounds", 1, 1, 33, 0.5f, 0, 1, 1, 33, 17, 33, 17},
      {"no pictures", 0, 3, 40, 1, 5, 1, 0, 40, 40, 50, 5},
      {"huge gap", 2, 2, 32, 1, 4000000000u, 2, 1, 32, 32, 12000000064ull, 8000000032ull},
  };
  for (const Row& row : rows) {
    const CollageGrid g = collage_grid(row.n, row.columns, row.cell, row.aspect, row.gap);
    EXPECT_EQ(g.columns, row.want_columns) << row.what;
    EXPECT_EQ(g.rows, row.want_rows) << row.what;
    EXPECT_EQ(g.cell_width, row.want_cw) << row.what;
    EXPECT_EQ(g.cell_height, row.want_ch) << row.what;
    EXPECT_EQ(g.canvas_width, row.want_width) << row.what;
    EXPECT_EQ(g.canvas_height, row.want_height) << row.what;
  }
}

TEST(ToolGeometryTest, CollagePosition) {
  // Four pictures in two columns, with cells of 100 x 50 and gaps of 10, so cells repeat every 110
  // across and 60 down. Index 3 with a 50 x 50 picture lands at 110 + 10 + 25 = 145 and 60 + 10 +
  // 0 = 70.
  const CollageGrid g = collage_grid(4, 2, 100, 0.5f, 10);
  struct Row {
    size_t index;
    uint32_t w, h;
    Position want;
  } rows[] = {
      {0, 100, 30, {10, 20}},
      {1, 100, 50, {120, 10}},
      {3, 50, 50, {145, 70}},
      {2, 33, 49, {43, 70}},  // the odd pixel goes right and down
  };
  for (const Row& row : rows) {
    EXPECT_EQ(collage_position(g, row.index, row.w, row.h), row.want) << row.index;
  }
}

// The padding follows the longer side and the radius the shorter: 1000 x 500 gives 0.1 x 1000 =
// 100 and 0.5 x 500 = 250. The drop is cut, not rounded: an extent of 6 gives 3.6 and so 3.
TEST(ToolGeometryTest, BackdropPlan) {
  struct Row {
    uint32_t w, h;
    float padding, radius;
    uint32_t want_padding;
    float want_radius, want_extent;
    uint32_t want_drop;
    uint64_t want_width, want_height;
  } rows[] = {
      {1000, 500, 0.1f, 0.5f, 100, 250, 20, 12, 1200, 700},
      {100, 40, 0, 0.1f, 0, 4, 2, 1, 100, 40},
      {100, 40, 2, 1, 100, 20, 2, 1, 300, 240},  // held to 1 and 0.5
      {300, 200, -1, -1, 0, 0, 6, 3, 300, 200},
      {10, 10, 0.05f, 0.5f, 1, 5, 2, 1, 12, 12},  // 0.5 pixel rounds up
  };
  for (const Row& row : rows) {
    const BackdropPlan p = backdrop_plan(row.w, row.h, row.padding, row.radius);
    EXPECT_EQ(p.padding, row.want_padding) << row.w << "x" << row.h;
    // Factors such as 0.1 and 0.02 have no exact float form, so the products are compared with a
    // small tolerance; the whole pixel counts must match exactly.
    EXPECT_FLOAT_EQ(p.radius, row.want_radius) << row.w << "x" << row.h;
    EXPECT_FLOAT_EQ(p.extent, row.want_extent) << row.w << "x" << row.h;
    EXPECT_EQ(p.drop, row.want_drop) << row.w << "x" << row.h;
    EXPECT_EQ(p.canvas_width, row.want_width) << row.w << "x" << row.h;
    EXPECT_EQ(p.canvas_height, row.want_height) << row.w << "x" << row.h;
  }
}

// For pixel (0, 250) of 1000 x 500, dx is 0.5 - 250 = -249.5 and dy is 0.5, a distance just over
// 249.5, so slightly less than full coverage is left and truncation gives 254.
TEST(ToolGeometryTest, CornerCoverage) {
  struct Row {
    uint32_t x, y, w, h;
    float r;
    uint8_t want;
  } rows[] = {
      {0, 0, 1000, 500, 250, 0},      // the corner itself is cut away
      {500, 0, 1000, 500, 250, 255},  // the middle of the long side stays
      {0, 250, 1000, 500, 250, 254},  // the short side is a semicircle: its middle just touches
      {999, 499, 1000, 500, 250, 0},
      {3, 3, 20, 20, 4, 255},  // inside the arc
      {0, 0, 20, 20, 4, 0},
      {1, 1, 20, 20, 4, 245},  // on the arc: trunc(255 × (4 − √(2·2.5²) + 0.5))
      {10, 10, 20, 20, 4, 255},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(corner_coverage(row.x, row.y, row.w, row.h, row.r), row.want)
        << row.x << "," << row.y << " of " << row.w << "x" << row.h;
  }
}

}  // namespace
}  // namespace tovik::picture_internal
