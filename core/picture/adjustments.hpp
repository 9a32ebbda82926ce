// Picture adjustments: the adjust, resize and rotate-and-flip tools' work on one opened picture.
//
// Each takes a Picture and the tool request's settings record (`Tune`, `Resize`, `Turn`) and
// gives a new Picture; none reads or writes files.
//
// Pure functions, safe to call from many threads at once. Apart from the size that
// resize_picture refuses, the only failure is memory that cannot be had.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/pixel_ops.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// The picture with brightness, contrast, warmth and saturation changed in one pass over its
// rgba8 form, in single precision, with r, g, b its colour channels divided by 255:
//   c = 1 + 1.5·contrast when contrast > 0, else 1 + 0.9·contrast; s = 0 with grayscale, else
//   saturation + 1; b = 0.5·brightness; t = 0.12·warmth;
//   R = (r + b − 0.5)·c + 0.5 + t, G = (g + b − 0.5)·c + 0.5, B = (b' + b − 0.5)·c + 0.5 − t;
//   Y = 0.2126 R + 0.7152 G + 0.0722 B; each of R, G, B becomes (X − Y)·s + Y, held to 0…1, times
//   255, rounded (halves away from zero). Alpha stays.
// Then, when sharpen > 0, an unsharp mask of sigma 1 + 1.5·sharpen and threshold 2. The result
// is rgb8 when the picture's layout has no alpha, else rgba8.
Result<Picture> tune_picture(const Picture& picture, const Tune& tune, const TaskContext& context);

// The new size the settings give a width × height picture (a side of 0 counts as not given), each
// side a double rounded to the nearest whole number (halves away from zero) and held to
// 0…4,294,967,295:
//   both sides and exact: width × height; both, not exact: the picture scaled by
//   r = min(width / W, height / H); one side: the other in proportion; neither: the picture scaled
//   by percent / 100, or by a half without a percent.
PictureSize resized_size(uint32_t width, uint32_t height, const Resize& resize);

// The picture resampled with Lanczos3 to resized_size, in its own layout (even when the size is
// its own). A side outside 1…30,000 fails with "Pick a size between 1 and 30,000 pixels."
// before anything is allocated.
Result<Picture> resize_picture(const Picture& picture, const Resize& resize,
                               const TaskContext& context);

// The picture turned clockwise by (quarter_turns AND 3) quarter turns, then mirrored left to
// right when flip_horizontal is set, then top to bottom when flip_vertical is set. Layout kept.
Result<Picture> rotate_picture(const Picture& picture, const Turn& turn,
                               const TaskContext& context);

}  // namespace tovik
