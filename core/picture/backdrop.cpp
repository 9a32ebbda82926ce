/*
 * Puts a picture on a larger coloured canvas, with optional rounded corners and shadow. The plan
 * fixes all sizes first, and the canvas is made before the picture is converted, so an oversized
 * result fails early. Corners are rounded in the picture's alpha before the shadow is drawn,
 * because shadow_layer takes its silhouette from that alpha. The shadow must then be laid before
 * the picture, or it would darken it.
 */
#include "core/picture/backdrop.hpp"

#include <algorithm>
#include <cmath>

#include "core/picture/colour_text.hpp"
#include "core/picture/internal/canvas.hpp"
#include "core/picture/internal/tool_geometry.hpp"
#include "core/picture/pixel_ops.hpp"

namespace tovik {

namespace pi = picture_internal;

namespace {

// Multiplies the alpha of the pixels near the corners by their coverage. Only the squares of
// side ceil(r) at the corners can lose any: elsewhere dx or dy is 0 and the coverage is full.
void round_corners(Picture& picture, float r) {
  const uint32_t w = picture.width(), h = picture.height();
  const auto reach = static_cast<uint32_t>(std::ceil(r));
  // Held to the sides, so w - cx and h - cy below cannot wrap under zero.
  const uint32_t cx = std::min(reach, w), cy = std::min(reach, h);
  for (uint32_t y = 0; y < h; ++y) {
    // The second test allows only forward jumps. With h = 5 and r = 2.5, cy is 3 and h - cy is 2;
    // jumping back to 2 would reach 3 again and loop forever.
    if (y == cy && h - cy > y) y = h - cy;  // skip the rows between the corners
    uint8_t* row = picture.row(y).data();
    for (uint32_t x = 0; x < w; ++x) {
      if (x == cx && w - cx > x) x = w - cx;  // and the columns between them
      const uint32_t m = pi::corner_coverage(x, y, w, h, r);
      uint8_t& alpha = row[size_t{x} * 4 + 3];
      alpha = static_cast<uint8_t>(alpha * m / 255);
    }
  }
}

// The soft shadow of the rounded picture on a transparent layer of the canvas's size.
Result<Picture> shadow_layer(const Picture& rounded, const pi::BackdropPlan& plan,
                             uint32_t canvas_w, uint32_t canvas_h, const TaskContext& context) {
  auto layer = Picture::blank(canvas_w, canvas_h, PixelLayout::rgba8);
  if (!layer) return layer;
  const uint32_t p = plan.padding;
  for (uint32_t y = 0; y < rounded.height(); ++y) {
    // Added in 64 bits so the sum cannot wrap. With 100 rows, padding 1 and drop 2 the canvas has
    // 102 rows: row 98 lands on 101, and row 99, held to 101, overwrites it.
    const uint64_t target = std::min<uint64_t>(uint64_t{p} + plan.drop + y, canvas_h - 1);
    const uint8_t* src = rounded.row(y).data();
    uint8_t* dst = layer->row(static_cast<uint32_t>(target)).data() + size_t{p} * 4;
    for (uint32_t x = 0; x < rounded.width(); ++x) {
      const size_t at = size_t{x} * 4;
      // Truncated, so an opaque pixel casts 0.35 × 255 = 89.
      const auto a = static_cast<uint32_t>(0.35f * static_cast<float>(src[at + 3]));
      dst[at + 0] = dst[at + 1] = dst[at + 2] = 0;
      dst[at + 3] = static_cast<uint8_t>(std::min(a, 255u));
    }
  }
  // At least 1 per side, since a canvas under 4 pixels would otherwise shrink to nothing.
  auto small = resample_picture(*layer, std::max(canvas_w / 4, 1u), std::max(canvas_h / 4, 1u),
                                ResampleFilter::triangle, context);
  if (!small) return small;
  // A quarter of the extent at quarter size spreads like the full extent on the canvas, at far
  // less work.
  auto blurred = gaussian_blur(*small, std::max(0.25f * plan.extent, 0.6f), context);
  if (!blurred) return blurred;
  return resample_picture(*blurred, canvas_w, canvas_h, ResampleFilter::triangle, context);
}

}  // namespace

Result<Picture> add_backdrop(const Picture& picture, const Backdrop& style,
                             const TaskContext& context) {
  const pi::BackdropPlan plan =
      pi::backdrop_plan(picture.width(), picture.height(), style.padding, style.radius);
  auto canvas =
      pi::solid_canvas(plan.canvas_width, plan.canvas_height, background_color(style.color),
                       "The padded picture would be larger than 300 megapixels. Use less padding.");
  if (!canvas) return canvas;
  auto rounded = to_rgba8(picture);
  if (!rounded) return rounded;
  if (plan.radius >= 1.0f) round_corners(*rounded, plan.radius);
  if (style.shadow && plan.padding > 0) {
    auto shadow = shadow_layer(*rounded, plan, canvas->width(), canvas->height(), context);
    if (!shadow) return shadow;
    auto laid = overlay_picture(*canvas, *shadow, 0, 0, context);
    if (!laid) return fail(laid.error());
  }
  auto laid = overlay_picture(*canvas, *rounded, plan.padding, plan.padding, context);
  if (!laid) return fail(laid.error());
  return canvas;
}

}  // namespace tovik
