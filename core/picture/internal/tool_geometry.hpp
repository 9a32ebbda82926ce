// The sizes and positions the redaction, collage and backdrop operations compute, apart from the
// pixels, so that each rule and its rounding can be checked on its own. Pure; safe on any thread.
#pragma once

#include <cstdint>

#include "core/picture/pixel_ops.hpp"

namespace tovik::picture_internal {

// A computed number of pixels: rounded to the nearest whole number (halves away from zero) and
// held to 0…4,294,967,295, not a number giving 0.
uint32_t round_pixels(double v);

// A rectangle of whole pixels.
struct PixelRect {
  uint32_t left = 0, top = 0, width = 0, height = 0;
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A region given in fractions of a width × height picture (both at least 1), as pixels: each
// fraction held to 0…1 (not a number counts as 0), then left = min(round(x·W), W − 1),
// top = min(round(y·H), H − 1), width = min(max(round(w·W), 1), W − left) and likewise the
// height, rounding halves away from zero. Never empty, never outside the picture.
PixelRect region_pixels(double x, double y, double w, double h, uint32_t width, uint32_t height);

// Blurring a rw × rh region: the size it shrinks to, max(rw div 6, 1) × max(rh div 6, 1), and the
// sigma of the blur there, max(max(rw, rh) / 40, 2).
struct BlurPlan {
  PictureSize small;
  float sigma = 0;
};
BlurPlan blur_plan(uint32_t rw, uint32_t rh);

// Pixelating a rw × rh region: the cell k = max(max(rw, rh) div 10, 8) and the size it shrinks
// to, max(rw div k, 1) × max(rh div k, 1).
struct PixelatePlan {
  uint32_t cell = 0;
  PictureSize small;
};
PixelatePlan pixelate_plan(uint32_t rw, uint32_t rh);

// The collage grid for n pictures: columns (0 taken as 1, at most 12, at most max(n, 1)), the
// cell (width held to 32…4000; height round(width × aspect held to 0.2…5), at least 1), rows
// ceil(n / columns), the gap as given, and the canvas c·cw + (c + 1)·g by r·ch + (r + 1)·g, in 64
// bits because the gap has no limit.
struct CollageGrid {
  uint32_t columns = 0, rows = 0, cell_width = 0, cell_height = 0, gap = 0;
  uint64_t canvas_width = 0, canvas_height = 0;
};
CollageGrid collage_grid(size_t count, uint32_t columns, uint32_t cell, float aspect, uint32_t gap);

// The top-left corner of a w × h picture centred in cell i of the grid: column i mod c, row
// i div c, at col·(cw + g) + g + (cw − w) div 2 and row·(ch + g) + g + (ch − h) div 2.
struct Position {
  int64_t x = 0, y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};
Position collage_position(const CollageGrid& grid, size_t index, uint32_t width, uint32_t height);

// The backdrop around a width × height picture: padding P = round(padding held to 0…1 × L),
// corner radius R = radius held to 0…0.5 × S (L and S the longer and shorter sides, single
// precision, not a number taken as 0), the shadow's extent E = max(0.02·L, 2) and its drop
// o = trunc(0.6·E), and the canvas (W + 2P) × (H + 2P) in 64 bits.
struct BackdropPlan {
  uint32_t padding = 0;
  float radius = 0;
  float extent = 0;
  uint32_t drop = 0;
  uint64_t canvas_width = 0, canvas_height = 0;
};
BackdropPlan backdrop_plan(uint32_t width, uint32_t height, float padding, float radius);

// How much of pixel (x, y) of a width × height picture with corners rounded by radius r stays:
// 0…255, trunc(255 × clamp(r − √(dx² + dy²) + 0.5, 0, 1)) with dx = (x + 0.5) − clamp(x + 0.5,
// r, W − r) and dy likewise. 255 away from the corners.
uint8_t corner_coverage(uint32_t x, uint32_t y, uint32_t width, uint32_t height, float r);

}  // namespace tovik::picture_internal
