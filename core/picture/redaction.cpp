/*
 * Hides areas by working on one rgba8 copy of the picture: each area is either filled in place or
 * cut out, shrunk, enlarged and pasted back before the next one is read. The caller's picture is
 * left untouched, and a failing step ends the call with its error in place of a half-finished
 * picture.
 */
#include "core/picture/redaction.hpp"

#include "core/picture/internal/canvas.hpp"
#include "core/picture/internal/tool_geometry.hpp"
#include "core/picture/pixel_ops.hpp"
#include "core/picture/rgba.hpp"

namespace tovik {

namespace pi = picture_internal;

namespace {

// The rectangle's pixels blurred or pixelated, as the style says.
Result<Picture> hidden(const Picture& piece, RedactStyle style, const TaskContext& context) {
  const uint32_t rw = piece.width(), rh = piece.height();
  if (style == RedactStyle::blur) {
    // A 30 × 30 piece shrinks to 5 × 5 and is blurred there with sigma 2.
    const pi::BlurPlan plan = pi::blur_plan(rw, rh);
    auto small = resample_picture(piece, plan.small.width, plan.small.height,
                                  ResampleFilter::triangle, context);
    if (!small) return small;
    auto blurred = gaussian_blur(*small, plan.sigma, context);
    if (!blurred) return blurred;
    return resample_picture(*blurred, rw, rh, ResampleFilter::triangle, context);
  }
  const pi::PixelatePlan plan = pi::pixelate_plan(rw, rh);
  auto small = resample_picture(piece, plan.small.width, plan.small.height,
                                ResampleFilter::triangle, context);
  if (!small) return small;
  return resample_picture(*small, rw, rh, ResampleFilter::nearest, context);
}

}  // namespace

Result<Picture> redact_picture(const Picture& picture, std::span<const Region> areas,
                               RedactStyle style, const TaskContext& context) {
  auto converted = to_rgba8(picture);
  if (!converted) return converted;
  Picture& out = *converted;
  // An empty picture has no last column or row to hold a rectangle to, so the areas are skipped.
  if (!out.empty()) {
    for (const Region& area : areas) {
      const pi::PixelRect rect =
          pi::region_pixels(area.x, area.y, area.w, area.h, out.width(), out.height());
      if (style == RedactStyle::black) {
        pi::fill_rect(out, rect, kBlack);
        continue;
      }
      auto piece = pi::copy_rect(out, rect);
      if (!piece) return piece;
      auto changed = hidden(*piece, style, context);
      if (!changed) return changed;
      pi::paste(out, *changed, rect.left, rect.top);
    }
  }
  // Asked of the input, since the working copy is rgba8 whatever came in.
  if (picture.has_alpha()) return converted;
  return convert_layout(std::move(out), PixelLayout::rgb8);
}

}  // namespace tovik
