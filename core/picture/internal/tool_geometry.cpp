/*
 * Computes whole-pixel sizes and positions from fractions, picture sizes and settings, without
 * touching pixels. Values are held to their range before they are scaled, and the region, cell
 * height and padding then go through round_pixels, which keeps them in 32 bits. collage_position
 * takes the grid that collage_grid filled and divides by its column count, which collage_grid
 * keeps at 1 or more.
 */
#include "core/picture/internal/tool_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "core/base/unit_fraction.hpp"

namespace tovik::picture_internal {

namespace {

// Held to [lo, hi], with not a number taken as lo.
float hold(float v, float lo, float hi) {
  return v > lo ? (v < hi ? v : hi) : lo;
}

}  // namespace

uint32_t round_pixels(double v) {
  // The negated test also catches not a number, which v <= 0.0 would let through.
  if (!(v > 0.0)) return 0;
  v = std::round(v);
  // The limit is tested before the cast, because casting a double beyond 32 bits is undefined.
  return v >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(v);
}

PixelRect region_pixels(double x, double y, double w, double h, uint32_t width, uint32_t height) {
  PixelRect r;
  r.left = std::min(round_pixels(unit_fraction(x) * width), width - 1);
  r.top = std::min(round_pixels(unit_fraction(y) * height), height - 1);
  // left is at most width - 1, so width - left is at least 1 and the cut cannot undo the lift to
  // 1.
  r.width = std::min(std::max(round_pixels(unit_fraction(w) * width), 1u), width - r.left);
  r.height = std::min(std::max(round_pixels(unit_fraction(h) * height), 1u), height - r.top);
  return r;
}

BlurPlan blur_plan(uint32_t rw, uint32_t rh) {
  BlurPlan plan;
  plan.small = {std::max(rw / 6, 1u), std::max(rh / 6, 1u)};
  plan.sigma = std::max(static_cast<float>(std::max(rw, rh)) / 40.0f, 2.0f);
  return plan;
}

PixelatePlan pixelate_plan(uint32_t rw, uint32_t rh) {
  PixelatePlan plan;
  // A 30 x 30 region gives 30 / 10 = 3, lifted to 8, and so shrinks to 3 x 3.
  plan.cell = std::max(std::max(rw, rh) / 10, 8u);
  plan.small = {std::max(rw / plan.cell, 1u), std::max(rh / plan.cell, 1u)};
  return plan;
}

CollageGrid collage_grid(size_t count, uint32_t columns, uint32_t cell, float aspect,
                         uint32_t gap) {
  CollageGrid g;
  // Counting no pictures as one keeps columns above 0 for the division below; rows uses the true
  // count and becomes 0.
  const uint64_t n = std::max<size_t>(count, 1);
  g.columns = static_cast<uint32_t>(std::min<uint64_t>(std::clamp(columns, 1u, 12u), n));
  g.cell_width = std::clamp(cell, 32u, 4000u);
  g.cell_height =
      std::max(round_pixels(static_cast<float>(g.cell_width) * hold(aspect, 0.2f, 5.0f)), 1u);
  g.rows = static_cast<uint32_t>((count + g.columns - 1) / g.columns);
  g.gap = gap;
  g.canvas_width = uint64_t{g.columns} * g.cell_width + (uint64_t{g.columns} + 1) * gap;
  g.canvas_height = uint64_t{g.rows} * g.cell_height + (uint64_t{g.rows} + 1) * gap;
  return g;
}

Position collage_position(const CollageGrid& grid, size_t index, uint32_t width, uint32_t height) {
  // Signed 64-bit values let the centring go negative: a picture 103 wide in a cell of 100 is
  // shifted by -3 / 2 = -1.
  const auto column = static_cast<int64_t>(index % grid.columns);
  const auto row = static_cast<int64_t>(index / grid.columns);
  const auto gap = static_cast<int64_t>(grid.gap);
  // div rounds toward zero, also for a picture larger than its cell.
  return {
      column * (grid.cell_width + gap) + gap + (static_cast<int64_t>(grid.cell_width) - width) / 2,
      row * (grid.cell_height + gap) + gap + (static_cast<int64_t>(grid.cell_height) - height) / 2};
}

BackdropPlan backdrop_plan(uint32_t width, uint32_t height, float padding, float radius) {
  BackdropPlan plan;
  const auto longer = static_cast<float>(std::max(width, height));
  const auto shorter = static_cast<float>(std::min(width, height));
  plan.padding = round_pixels(hold(padding, 0.0f, 1.0f) * longer);
  plan.radius = hold(radius, 0.0f, 0.5f) * shorter;
  plan.extent = std::max(0.02f * longer, 2.0f);
  plan.drop = static_cast<uint32_t>(0.6f * plan.extent);
  plan.canvas_width = uint64_t{width} + 2 * uint64_t{plan.padding};
  plan.canvas_height = uint64_t{height} + 2 * uint64_t{plan.padding};
  return plan;
}

uint8_t corner_coverage(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float r) {
  const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
  // The distance is taken to the nearest point of the rectangle inset by r. The inner max keeps
  // the upper bound from falling below r, which std::clamp requires.
  const float dx = cx - std::clamp(cx, r, std::max(static_cast<float>(width) - r, r));
  const float dy = cy - std::clamp(cy, r, std::max(static_cast<float>(height) - r, r));
  const float m = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5f, 0.0f, 1.0f);
  return static_cast<uint8_t>(255.0f * m);
}

}  // namespace tovik::picture_internal
