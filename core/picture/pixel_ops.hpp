// Pixel operations: the standard image filters that the picture, PDF and media engines build on.
//
// Resampling with the Nearest, Triangle and Lanczos3 filters, Gaussian blur, unsharp mask and
// alpha-compositing one picture over another ("over"). Every operation works on every
// PixelLayout and gives a picture in the layout it was given.
//
// How they treat pixels:
// - Resampling and blurring are separable (rows, then columns) with weights computed once per
//   call, in single precision, and with alpha premultiplied while filtering, so that the colour
//   of fully transparent pixels never bleeds into visible ones. Samples beyond an edge repeat the
//   edge pixel (the blur) or are left out and the remaining weights renormalised (resampling).
// - Results are rounded to the nearest value of the channel type and held to its range (0…255,
//   0…65,535, or 0…1 for float channels).
// - Large pictures are cut into bands and strips that run on the executor of the TaskContext (the
//   shared workers of every job), and the cancellation token is tested before each of them.
//
// All functions are pure and safe to call from many threads at once. They fail only when the
// memory for a result cannot be had, or with CoreError::cancelled() when the context's token
// fires before the work is done; no exception leaves them.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

enum class ResampleFilter : uint8_t {
  // The source pixel under each target pixel's centre; enlarging gives square blocks.
  nearest,
  // Linear interpolation; when shrinking, the tent is widened to cover the source pixels merged.
  triangle,
  // A windowed sinc of three lobes (widened likewise when shrinking): sharp, with slight ringing.
  lanczos3,
};

// The size of a w × h picture scaled to fit inside box_w × box_h keeping its proportions: each
// side multiplied by min(box_w / w, box_h / h), rounded to the nearest whole number (halves away
// from zero), at least 1 and at most 4,294,967,295. Small pictures are enlarged too. A picture
// with a side of 0 gives the box.
PictureSize fit_inside(uint32_t width, uint32_t height, uint32_t box_width, uint32_t box_height);

// The picture resampled to exactly width × height with the filter. A side of 0 gives an empty
// picture of that size.
Result<Picture> resample_picture(const Picture& picture, uint32_t width, uint32_t height,
                                 ResampleFilter filter, const TaskContext& context);

// Part of a resampling, computed alone: the columns [x, x + region.width) and rows
// [y, y + region.height) of what resample_picture(picture, scaled.width, scaled.height, filter)
// would give, pixel for pixel. A region reaching beyond the scaled size is cut to it. This is
// how a picture is scaled to cover a box and cropped to it without computing what is cropped.
Result<Picture> resample_picture_region(const Picture& picture, PictureSize scaled, uint32_t x,
                                        uint32_t y, PictureSize region, ResampleFilter filter,
                                        const TaskContext& context);

// The picture blurred with a Gaussian of standard deviation sigma pixels, truncated at
// ceil(3·sigma) pixels from its centre. A sigma that is not above 0 (or not a number) gives a
// copy; a sigma above 1,000 counts as 1,000.
Result<Picture> gaussian_blur(const Picture& picture, float sigma, const TaskContext& context);

// The unsharp mask: the picture is blurred with a Gaussian of sigma, and every colour channel
// whose value differs from its blurred value by more than `threshold` (counted in steps of an
// 8-bit channel; the value is scaled for 16-bit and float channels) gets that difference added
// once more, held to the channel's range. Smaller differences and the alpha channel stay as they
// are.
Result<Picture> unsharp_mask(const Picture& picture, float sigma, int threshold,
                             const TaskContext& context);

// Lays `top` over `canvas` with its top-left corner at (x, y) (which may lie outside; what falls
// outside is cut), compositing straight alpha with the "over" rule: a = a_t + a_c·(1 − a_t),
// c = (c_t·a_t + c_c·a_c·(1 − a_t)) / a. `top` is first converted to the canvas's channels and
// channel type (keeping its alpha); a top without alpha replaces what it covers, and on a canvas
// without alpha (a_c = 1) the result stays opaque. Fails only when memory cannot be had, or when
// cancelled (the canvas then holds part of the result).
Result<void> overlay_picture(Picture& canvas, const Picture& top, int64_t x, int64_t y,
                             const TaskContext& context);

}  // namespace tovik
