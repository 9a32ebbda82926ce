// Redaction: hiding rectangular areas of a picture (the redact tool for pictures).
//
// The areas and the style are the tool request's `Region`s and `RedactStyle`. Pure; safe to call
// from many threads at once.
#pragma once

#include <span>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/picture.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// The picture with each area, in the order given and each on the picture as the earlier ones
// left it, replaced by a changed copy of itself:
// - the area becomes whole pixels: every fraction held to 0…1, left = min(round(x·W), W − 1),
//   top = min(round(y·H), H − 1), width = min(max(round(w·W), 1), W − left), height likewise
//   (halves rounded away from zero), so that it covers at least one pixel inside the picture;
// - blur: shrunk to max(rw div 6, 1) × max(rh div 6, 1) with Triangle, blurred there with a
//   Gaussian of sigma max(max(rw, rh) / 40, 2), enlarged back with Triangle;
// - pixelate: with the cell k = max(max(rw, rh) div 10, 8), shrunk to max(rw div k, 1) ×
//   max(rh div k, 1) with Triangle and enlarged back with Nearest, giving square blocks;
// - black: opaque black.
// The result is rgb8 when the picture's layout has no alpha, else rgba8. Fails only when memory
// cannot be had.
Result<Picture> redact_picture(const Picture& picture, std::span<const Region> areas,
                               RedactStyle style, const TaskContext& context);

}  // namespace tovik
