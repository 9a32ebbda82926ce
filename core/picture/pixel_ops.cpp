/*
 * Resamples, blurs, sharpens and composites pictures. Resampling and blurring only describe the
 * work as weights along two axes and hand it to the separable filter, while nearest-pixel scaling,
 * sharpening and compositing walk the pixels here. Those loops run in bands of rows, each band
 * writing rows no other band touches, so they share no mutable state and need no lock. Sharpening
 * first blurs and then reuses the blurred picture as its output.
 */
#include "core/picture/pixel_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/picture/internal/no_throw.hpp"
#include "core/picture/internal/parallel_jobs.hpp"
#include "core/picture/internal/separable_filter.hpp"
#include "core/picture/internal/tool_geometry.hpp"

namespace tovik {

namespace pi = picture_internal;

namespace {

// Bounds the kernel, whose length grows with sigma: at 1,000 it reaches 3,000 pixels to each side.
constexpr float kLargestSigma = 1000.0f;
// In bytes, compared with an estimate made in double so that large sides cannot overflow it.
constexpr double kLargestRowWindow = 8.0 * 1024 * 1024;

// The floor of 1 keeps a thin picture from vanishing: 1 pixel scaled by 0.02 would round to 0.
uint32_t round_side(double v) {
  return std::max(pi::round_pixels(v), 1u);
}

// Expects a picture that is not empty and a region already cut to the scaled size;
// resample_picture_region sees to both. With a source side of 0, the limit in − 1 below would wrap
// around.
Result<Picture> nearest_region(const Picture& picture, PictureSize scaled, uint32_t x0, uint32_t y0,
                               PictureSize region, const TaskContext& context) {
  auto made = Picture::blank(region.width, region.height, picture.layout());
  if (!made || made->empty()) return made;
  Picture& out = *made;
  const size_t px = pixel_bytes(picture.layout());
  // The source pixel under the centre of target pixel o: floor((o + 0.5) · in / out).
  auto source_of = [](uint64_t o, uint64_t in, uint64_t full) {
    // Both halves of the fraction are doubled to stay in whole numbers. From 7 pixels to 3, target
    // 2 gives (2·2 + 1)·7 / 6 = 5.
    return static_cast<uint32_t>(std::min((2 * o + 1) * in / (2 * full), in - 1));
  };
  // Every row uses the same source columns, so the byte offsets are worked out once and then only
  // read by the bands.
  std::vector<size_t> column_offset(region.width);
  for (uint32_t x = 0; x < region.width; ++x) {
    column_offset[x] = source_of(uint64_t{x0} + x, picture.width(), scaled.width) * px;
  }
  auto ran = pi::for_row_bands(
      context, region.height, 2.0 * region.width, [&](uint32_t y_begin, uint32_t y_end) {
        for (uint32_t y = y_begin; y < y_end; ++y) {
          const uint8_t* src =
              picture.row(source_of(uint64_t{y0} + y, picture.height(), scaled.height)).data();
          uint8_t* dst = out.row(y).data();
          for (uint32_t x = 0; x < region.width; ++x, dst += px) {
            // Copies whole pixels as bytes, so one loop serves every layout and values arrive
            // unchanged.
            std::memcpy(dst, src + column_offset[x], px);
          }
        }
      });
  // A cancelled run leaves rows unwritten, so the picture is dropped and only the error is passed
  // on.
  if (!ran) return fail(ran.error());
  return made;
}

// The layout with an alpha channel added (itself when it has one).
PixelLayout with_alpha(PixelLayout layout) {
  // The default is meant for layouts that have alpha already. A new layout without alpha needs its
  // own case, or overlay_picture would convert the top to it and lose the top's transparency.
  switch (layout) {
    case PixelLayout::gray8:
      return PixelLayout::gray_alpha8;
    case PixelLayout::rgb8:
      return PixelLayout::rgba8;
    case PixelLayout::gray16:
      return PixelLayout::gray_alpha16;
    case PixelLayout::rgb16:
      return PixelLayout::rgba16;
    case PixelLayout::rgb32f:
      return PixelLayout::rgba32f;
    default:
      return layout;
  }
}

template <class T>
float channel_max() {
  // T is picked by its size alone: one byte, two bytes, or a float whose full value is 1.
  if constexpr (sizeof(T) == 1) return 255.0f;
  if constexpr (sizeof(T) == 2) return 65535.0f;
  return 1.0f;
}

template <class T>
float get(const uint8_t* p) {
  // Gives the stored value as it is, not scaled to 0…1; callers divide by channel_max where they
  // need a fraction.
  if constexpr (sizeof(T) == 1) return *p;
  if constexpr (sizeof(T) == 2) return load_u16(p);
  return load_f32(p);
}

template <class T>
void set(uint8_t* p, float v) {
  constexpr float kMax = sizeof(T) == 4 ? 1.0f : sizeof(T) == 2 ? 65535.0f : 255.0f;
  // Clamping comes before the cast because converting a float outside the integer's range is
  // undefined. Adding 0.5 and truncating then rounds to nearest, 127.5 becoming 128. Floats are
  // stored unrounded.
  v = std::clamp(v, 0.0f, kMax);
  if constexpr (sizeof(T) == 1) *p = static_cast<uint8_t>(v + 0.5f);
  if constexpr (sizeof(T) == 2) store_u16(p, static_cast<uint16_t>(v + 0.5f));
  if constexpr (sizeof(T) == 4) store_f32(p, v);
}

// "Over" for one run of n pixels: top has alpha as its last channel; the canvas has it too when
// canvas_alpha is set (then both have `channels` channels), else one channel fewer.
template <class T>
void blend_run(const uint8_t* top, uint8_t* canvas, uint32_t n, uint32_t channels,
               bool canvas_alpha) {
  const float max = channel_max<T>();
  const uint32_t colours = channels - 1;
  // The two runs may advance by different steps: rgba8 over rgb8 moves 4 bytes in the top and 3 in
  // the canvas.
  const uint32_t canvas_channels = canvas_alpha ? channels : colours;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* t = top + static_cast<size_t>(i) * channels * sizeof(T);
    uint8_t* c = canvas + static_cast<size_t>(i) * canvas_channels * sizeof(T);
    const float at = std::clamp(get<T>(t + colours * sizeof(T)) / max, 0.0f, 1.0f);
    // A transparent top leaves the canvas bytes exactly as they were. It also guarantees at > 0
    // below, so the division by a never meets 0.
    if (at <= 0.0f) continue;
    // An opaque top hides the canvas, so its colours are copied without going through float
    // arithmetic and rounding.
    if (at >= 1.0f) {
      std::memcpy(c, t, colours * sizeof(T));
      if (canvas_alpha) set<T>(c + colours * sizeof(T), max);
      continue;
    }
    const float ac =
        canvas_alpha ? std::clamp(get<T>(c + colours * sizeof(T)) / max, 0.0f, 1.0f) : 1.0f;
    // Half-transparent red over half-transparent blue, both with alpha 128: at = 0.502, below =
    // 0.502·0.498 = 0.25, a = 0.752. Red becomes 255·0.502 / 0.752 = 170, blue 255·0.25 / 0.752 =
    // 85, and alpha 0.752·255 = 192.
    const float below = ac * (1.0f - at);
    const float a = at + below;
    for (uint32_t k = 0; k < colours; ++k) {
      // Each canvas colour is read before it is overwritten and depends on no other colour, so
      // blending in place is sound.
      const float v = (get<T>(t + k * sizeof(T)) * at + get<T>(c + k * sizeof(T)) * below) / a;
      set<T>(c + k * sizeof(T), v);
    }
    if (canvas_alpha) set<T>(c + colours * sizeof(T), a * max);
  }
}

// Writes the result over `blurred`, each value once its own blurred value has been read.
template <class T>
Result<Picture> sharpen_with(const Picture& picture, Picture&& blurred, int threshold,
                             const TaskContext& context) {
  Picture& out = blurred;
  const uint32_t channels = channel_count(picture.layout());
  const uint32_t colours = picture.has_alpha() ? channels - 1 : channels;
  const float max = channel_max<T>();
  // Brings the threshold to the channel's own scale: 2 becomes 514 for 16-bit channels and about
  // 0.0078 for floats.
  const float limit = static_cast<float>(threshold) * max / 255.0f;
  auto ran = pi::for_row_bands(context, picture.height(), 4.0 * picture.width() * channels,
                               [&](uint32_t y0, uint32_t y1) {
                                 for (uint32_t y = y0; y < y1; ++y) {
                                   const uint8_t* o = picture.row(y).data();
                                   uint8_t* d = out.row(y).data();
                                   // b and d are the same memory, seen as blurred input and as
                                   // output. A value must be read through b before it is written
                                   // through d.
                                   const uint8_t* b = d;
                                   for (size_t i = 0; i < picture.width(); ++i) {
                                     for (uint32_t k = 0; k < channels; ++k) {
                                       const size_t at = (i * channels + k) * sizeof(T);
                                       const float v = get<T>(o + at);
                                       const float diff = v - get<T>(b + at);
                                       // The test is strict, so a difference equal to the limit
                                       // changes nothing. With a threshold of 2, an 8-bit value of
                                       // 100 whose blurred value is 90 becomes 110.
                                       if (k < colours && std::fabs(diff) > limit) {
                                         set<T>(d + at, v + diff);
                                       } else {
                                         // The original has to be copied back, because d still
                                         // holds the blurred value here. This also restores alpha.
                                         std::memcpy(d + at, o + at, sizeof(T));
                                       }
                                     }
                                   }
                                 }
                               });
  if (!ran) return fail(ran.error());
  // out is a reference, so without the move the whole picture would be copied into the result.
  return std::move(out);
}

}  // namespace

PictureSize fit_inside(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height) {
  // Returns before the divisions below, which would otherwise divide by 0.
  if (width == 0 || height == 0) return {box_width, box_height};
  const double ratio =
      std::min(static_cast<double>(box_width) / width, static_cast<double>(box_height) / height);
  return {round_side(width * ratio), round_side(height * ratio)};
}

Result<Picture> resample_picture_region(const Picture& picture, PictureSize scaled, uint32_t x,
                                        uint32_t y, PictureSize region, ResampleFilter filter,
                                        const TaskContext& context) {
  return pi::without_exceptions([&]() -> Result<Picture> {
    // The offset is compared first because the sides are unsigned and scaled.width − x would wrap.
    // With 30 scaled rows and y = 7, a request for 30 rows is cut to 23.
    region.width = x >= scaled.width ? 0 : std::min(region.width, scaled.width - x);
    region.height = y >= scaled.height ? 0 : std::min(region.height, scaled.height - y);
    // An empty source gives a blank picture of the requested size, not an error. A scaled side of
    // 0 also ends here, before it is divided by below.
    if (picture.empty() || region.width == 0 || region.height == 0) {
      return Picture::blank(region.width, region.height, picture.layout());
    }
    if (filter == ResampleFilter::nearest) {
      return nearest_region(picture, scaled, x, y, region, context);
    }
    pi::SeparablePass pass;
    pass.rows = pi::resample_axis(picture.height(), scaled.height, y, region.height, filter);
    pass.columns = pi::resample_axis(picture.width(), scaled.width, x, region.width, filter);
    // Columns go first when, shrinking across, the window of full-width rows that a strip of
    // output columns needs would outgrow the cache many times over.
    const double across = static_cast<double>(picture.width()) / scaled.width;
    // With 200 rows in the window, 500 source columns per output column and 4 channels,
    // 200·16·500·4·4 is already 25,600,000 bytes, above the 8,388,608 allowed.
    const double window = static_cast<double>(pass.rows.widest) *
                          (16.0 * across + pass.columns.widest) * channel_count(picture.layout()) *
                          sizeof(float);
    pass.columns_first = across > 1.0 && window > kLargestRowWindow;
    return pi::run_separable(picture, pass, context);
  });
}

Result<Picture> resample_picture(const Picture& picture, uint32_t width, uint32_t height,
                                 ResampleFilter filter, const TaskContext& context) {
  // The whole picture is the region that starts at (0, 0), so both functions run the same code.
  return resample_picture_region(picture, {width, height}, 0, 0, {width, height}, filter, context);
}

Result<Picture> gaussian_blur(const Picture& picture, float sigma, const TaskContext& context) {
  return pi::without_exceptions([&]() -> Result<Picture> {
    // Written as a negation so that NaN, for which every comparison is false, also takes the copy.
    if (!(sigma > 0.0f) || picture.empty()) return Picture(picture);
    pi::SeparablePass pass;
    // The weights must exist before the row axis, which is built from them.
    pass.uniform = pi::gaussian_weights(std::min(sigma, kLargestSigma));
    pass.rows = pi::gaussian_axis(picture.height(), pass.uniform);
    return pi::run_separable(picture, pass, context);
  });
}

Result<Picture> unsharp_mask(const Picture& picture, float sigma, int threshold,
                             const TaskContext& context) {
  // With a sigma not above 0 this is a plain copy, so all differences are 0 and a threshold of 0
  // or more gives back the original.
  auto blurred = gaussian_blur(picture, sigma, context);
  if (!blurred) return blurred;
  return pi::without_exceptions([&]() -> Result<Picture> {
    switch (channel_bytes(picture.layout())) {
      case 1:
        return sharpen_with<uint8_t>(picture, std::move(*blurred), threshold, context);
      case 2:
        return sharpen_with<uint16_t>(picture, std::move(*blurred), threshold, context);
      default:
        return sharpen_with<float>(picture, std::move(*blurred), threshold, context);
    }
  });
}

Result<void> overlay_picture(Picture& canvas, const Picture& top, int64_t x, int64_t y,
                             const TaskContext& context) {
  return pi::without_exceptions([&]() -> Result<void> {
    // The part of `top` that lands on the canvas.
    const int64_t left = std::max<int64_t>(x, 0);
    const int64_t up = std::max<int64_t>(y, 0);
    const int64_t right = std::min<int64_t>(x + top.width(), canvas.width());
    const int64_t down = std::min<int64_t>(y + top.height(), canvas.height());
    if (left >= right || up >= down) return {};

    // A top with alpha keeps it even on a canvas without, as rgba8 over rgb8, since blending needs
    // it.
    const PixelLayout wanted = top.has_alpha() ? with_alpha(canvas.layout()) : canvas.layout();
    // Declared outside the branch because source may point to it until the last band is done.
    Picture converted;
    const Picture* source = &top;
    if (top.layout() != wanted) {
      auto c = convert_layout(top, wanted);
      if (!c) return fail(c.error());
      converted = std::move(*c);
      source = &converted;
    }
    const auto n = static_cast<uint32_t>(right - left);
    const size_t top_px = pixel_bytes(wanted);
    const size_t canvas_px = pixel_bytes(canvas.layout());
    const auto first_x = static_cast<size_t>(left - x);
    // When the source has no alpha, neither has the canvas: both layouts are then equal, which
    // makes the plain copy of n · top_px bytes below correct. A top without alpha on a canvas with
    // it was converted to one with alpha.
    const bool blend = source->has_alpha();
    const bool canvas_alpha = canvas.has_alpha();
    const uint32_t channels = channel_count(wanted);
    const uint32_t bytes = channel_bytes(wanted);
    return pi::for_row_bands(
        context, static_cast<uint32_t>(down - up), 8.0 * n, [&](uint32_t r0, uint32_t r1) {
          for (uint32_t r = r0; r < r1; ++r) {
            // r counts from the first visible row, and up − y skips the rows of the top that lie
            // above the canvas.
            const uint8_t* t =
                source->row(static_cast<uint32_t>(up - y + r)).data() + first_x * top_px;
            uint8_t* c = canvas.row(static_cast<uint32_t>(up + r)).data() +
                         static_cast<size_t>(left) * canvas_px;
            if (!blend) {
              std::memcpy(c, t, n * top_px);
            } else if (bytes == 1) {
              blend_run<uint8_t>(t, c, n, channels, canvas_alpha);
            } else if (bytes == 2) {
              blend_run<uint16_t>(t, c, n, channels, canvas_alpha);
            } else {
              blend_run<float>(t, c, n, channels, canvas_alpha);
            }
          }
        });
  });
}

}  // namespace tovik
