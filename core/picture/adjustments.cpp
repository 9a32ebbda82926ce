#include "core/picture/adjustments.hpp"

#include <cmath>

#include "core/picture/internal/no_throw.hpp"
#include "core/picture/internal/orientation.hpp"
#include "core/picture/internal/parallel_jobs.hpp"
#include "core/picture/internal/tool_geometry.hpp"

namespace tovik {

namespace pi = picture_internal;

namespace {

constexpr uint32_t kLargestSide = 30000;

// 0…1, with a value that is not a number taken as 0 (a huge setting can make one).
float unit(float v) {
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

std::optional<uint32_t> given(const std::optional<uint32_t>& v) {
  return v && *v != 0 ? v : std::nullopt;
}

}  // namespace

Result<Picture> tune_picture(const Picture& picture, const Tune& tune, const TaskContext& context) {
  const PixelLayout result = picture.has_alpha() ? PixelLayout::rgba8 : PixelLayout::rgb8;
  // Colour settings at their neutral values give every colour back as it was, so that pass is
  // left out; then nothing at all needs no rgba8 copy, nor does sharpening an rgba8 picture.
  const bool colours_change = tune.brightness != 0.0f || tune.contrast != 0.0f ||
                              tune.saturation != 0.0f || tune.warmth != 0.0f || tune.grayscale;
  const bool sharpens = tune.sharpen > 0.0f;
  if (!colours_change && !sharpens) return convert_layout(picture, result);
  if (!colours_change && picture.layout() == PixelLayout::rgba8) {
    return unsharp_mask(picture, 1.0f + 1.5f * tune.sharpen, 2, context);
  }

  auto converted = to_rgba8(picture);
  if (!converted) return converted;
  Picture& out = *converted;

  const float c = tune.contrast > 0.0f ? 1.0f + tune.contrast * 1.5f : 1.0f + tune.contrast * 0.9f;
  const float s = tune.grayscale ? 0.0f : tune.saturation + 1.0f;
  const float b = 0.5f * tune.brightness;
  const float t = 0.12f * tune.warmth;
  const auto status =
      !colours_change ? Result<void>() : pi::without_exceptions([&]() -> Result<void> {
        return pi::for_row_bands(
            context, out.height(), 30.0 * out.width(), [&](uint32_t y0, uint32_t y1) {
              for (uint32_t y = y0; y < y1; ++y) {
                uint8_t* px = out.row(y).data();
                for (uint32_t x = 0; x < out.width(); ++x, px += 4) {
                  const float r = static_cast<float>(px[0]) / 255.0f;
                  const float g = static_cast<float>(px[1]) / 255.0f;
                  const float bl = static_cast<float>(px[2]) / 255.0f;
                  const float rr = (r + b - 0.5f) * c + 0.5f + t;
                  const float gg = (g + b - 0.5f) * c + 0.5f;
                  const float bb = (bl + b - 0.5f) * c + 0.5f - t;
                  const float luma = 0.2126f * rr + 0.7152f * gg + 0.0722f * bb;
                  px[0] = static_cast<uint8_t>(std::round(unit((rr - luma) * s + luma) * 255.0f));
                  px[1] = static_cast<uint8_t>(std::round(unit((gg - luma) * s + luma) * 255.0f));
                  px[2] = static_cast<uint8_t>(std::round(unit((bb - luma) * s + luma) * 255.0f));
                }
              }
            });
      });
  if (!status) return fail(status.error());

  if (sharpens) {
    auto sharpened = unsharp_mask(out, 1.0f + 1.5f * tune.sharpen, 2, context);
    if (!sharpened) return sharpened;
    out = std::move(*sharpened);
  }
  return convert_layout(std::move(out), result);
}

PictureSize resized_size(uint32_t width, uint32_t height, const Resize& resize) {
  const double w0 = width, h0 = height;
  const auto w = given(resize.width), h = given(resize.height);
  if (w && h) {
    if (resize.exact) return {*w, *h};
    const double r = std::min(*w / w0, *h / h0);
    return {pi::round_pixels(w0 * r), pi::round_pixels(h0 * r)};
  }
  if (w) return {*w, pi::round_pixels(*w * h0 / w0)};
  if (h) return {pi::round_pixels(*h * w0 / h0), *h};
  const double f = resize.percent ? static_cast<double>(*resize.percent) / 100.0 : 0.5;
  return {pi::round_pixels(w0 * f), pi::round_pixels(h0 * f)};
}

Result<Picture> resize_picture(const Picture& picture, const Resize& resize,
                               const TaskContext& context) {
  const PictureSize size = resized_size(picture.width(), picture.height(), resize);
  if (size.width < 1 || size.width > kLargestSide || size.height < 1 ||
      size.height > kLargestSide) {
    return fail(error_from_message("Pick a size between 1 and 30,000 pixels."));
  }
  return resample_picture(picture, size.width, size.height, ResampleFilter::lanczos3, context);
}

Result<Picture> rotate_picture(const Picture& picture, const Turn& turn,
                               const TaskContext& context) {
  if (context.cancelled()) return fail(CoreError::cancelled());
  // The turn and mirrors as one of the eight EXIF orientations. Tracked as "q clockwise quarter
  // turns, then a left-right mirror when m": a left-right mirror flips m; a top-bottom mirror is
  // a half turn followed by a left-right mirror, and a half turn commutes with a mirror.
  auto q = static_cast<uint32_t>(turn.clockwise_quarter_turns());
  bool m = false;
  if (turn.flip_horizontal) m = !m;
  if (turn.flip_vertical) {
    q = (q + 2) & 3;
    m = !m;
  }
  static constexpr uint8_t kPlain[4] = {1, 6, 3, 8};     // q turns
  static constexpr uint8_t kMirrored[4] = {2, 5, 4, 7};  // q turns, then the mirror
  return orient_picture(picture, m ? kMirrored[q] : kPlain[q]);
}

}  // namespace tovik
