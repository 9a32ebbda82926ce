// Backdrop: a picture on a padded background with rounded corners and an optional soft shadow
// (the background tool).
//
// The style comes from the tool request's `Backdrop` record. Pure; safe to call from many threads
// at once.
#pragma once

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/picture.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// An rgba8 canvas of (W + 2P) × (H + 2P) in the background colour holding the picture at (P, P):
// - P = round(padding held to 0…1 × L) and R = radius held to 0…0.5 × S, with L and S the longer
//   and shorter sides, in single precision;
// - when R ≥ 1 the corners are rounded: each pixel's alpha is multiplied by
//   trunc(255 × clamp(R − √(dx² + dy²) + 0.5, 0, 1)) / 255 (in integers), dx and dy being how far
//   its centre lies outside the rectangle inset by R;
// - with `shadow` and P > 0, under the picture: its silhouette in black at 0.35 of its alpha,
//   moved down by trunc(0.6·E) pixels with E = max(0.02·L, 2) (rows past the canvas pile up on
//   its last row), shrunk to a quarter per side with Triangle, blurred with a Gaussian of sigma
//   max(0.25·E, 0.6), enlarged back with Triangle and laid over the background.
// A canvas of more than 300 million pixels fails with "The padded picture would be larger than
// 300 megapixels. Use less padding."; so does memory that cannot be had, with its own message.
Result<Picture> add_backdrop(const Picture& picture, const Backdrop& style,
                             const TaskContext& context);

}  // namespace tovik
