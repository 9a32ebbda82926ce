/*
 * Lays pictures out in a grid on one rgba8 canvas. The grid and canvas come first, so a collage
 * that is too large fails before a picture is scaled. Each picture is then fitted or cropped to
 * its cell, converted and overlaid in turn, so one scaled copy is held at a time and the first
 * error ends the work.
 */
#include "core/picture/collage.hpp"

#include <algorithm>
#include <cmath>

#include "core/picture/colour_text.hpp"
#include "core/picture/internal/canvas.hpp"
#include "core/picture/internal/tool_geometry.hpp"
#include "core/picture/pixel_ops.hpp"

namespace tovik {

namespace pi = picture_internal;

namespace {

// At least 1, since a 4000 × 1 picture scaled by 0.1 would otherwise lose its height.
uint32_t scaled_side(uint32_t side, double factor) {
  return std::max(pi::round_pixels(side * factor), 1u);
}

// The picture as it goes into a cell of cw × ch.
Result<Picture> for_cell(const Picture& picture, uint32_t cw, uint32_t ch, bool fill,
                         const TaskContext& context) {
  const uint32_t w = picture.width(), h = picture.height();
  // A zero side would divide by zero below, so such a picture takes the fitting route.
  if (fill && w != 0 && h != 0) {
    // The larger ratio covers the cell: 400 × 300 into 200 × 200 scales by 0.667 to 267 × 200, and
    // the crop starts at x = 33.
    const double f = std::max(static_cast<double>(cw) / w, static_cast<double>(ch) / h);
    const PictureSize scaled{scaled_side(w, f), scaled_side(h, f)};
    const uint32_t x = scaled.width > cw ? (scaled.width - cw) / 2 : 0;
    const uint32_t y = scaled.height > ch ? (scaled.height - ch) / 2 : 0;
    return resample_picture_region(picture, scaled, x, y, {cw, ch}, ResampleFilter::lanczos3,
                                   context);
  }
  if (!fill && w == cw && h == ch) return Picture(picture);
  const PictureSize size = fit_inside(w, h, cw, ch);
  return resample_picture(picture, size.width, size.height, ResampleFilter::lanczos3, context);
}

}  // namespace

Result<Picture> make_collage(std::span<const Picture> pictures, const Collage& layout,
                             const TaskContext& context) {
  const pi::CollageGrid grid =
      pi::collage_grid(pictures.size(), layout.columns, layout.cell, layout.aspect, layout.gap);
  auto canvas = pi::solid_canvas(
      grid.canvas_width, grid.canvas_height, background_color(layout.background),
      "The collage would be larger than 300 megapixels. Use fewer pictures, smaller cells or a "
      "smaller gap.");
  if (!canvas) return canvas;
  for (size_t i = 0; i < pictures.size(); ++i) {
    auto placed = for_cell(pictures[i], grid.cell_width, grid.cell_height, layout.fill, context);
    if (!placed) return placed;
    // Converting after scaling handles only the cell's pixels, not the whole source.
    auto rgba = convert_layout(std::move(*placed), PixelLayout::rgba8);
    if (!rgba) return rgba;
    // Uses the scaled size, which can be smaller than the cell when the picture is fitted.
    const pi::Position at = pi::collage_position(grid, i, rgba->width(), rgba->height());
    auto laid = overlay_picture(*canvas, *rgba, at.x, at.y, context);
    if (!laid) return fail(laid.error());
  }
  return canvas;
}

}  // namespace tovik
