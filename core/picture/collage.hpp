// Collage: several pictures laid out on a grid (the collage tool).
//
// The grid comes from the tool request's `Collage` record. Pure; safe to call from many threads at
// once.
#pragma once

#include <span>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/picture.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// An rgba8 canvas holding the pictures in order, left to right and then top to bottom:
// - columns c = `columns` (0 taken as 1) held to at most 12 and at most the number of pictures;
//   rows ceil(n / c); cell width cw = `cell` held to 32…4000; cell height round(cw × aspect held
//   to 0.2…5), at least 1; gap g = `gap`; canvas c·cw + (c + 1)·g by r·ch + (r + 1)·g, every
//   pixel the background colour;
// - with `fill` each picture is scaled with Lanczos3 to cover its cell (the larger scale factor,
//   each side rounded) and cropped to the cell's middle; without it a picture of exactly the
//   cell's size is used as it is and any other is scaled with Lanczos3 to fit inside the cell
//   keeping its proportions (small ones are enlarged);
// - each is laid over its cell with alpha blending, centred: at col·(cw + g) + g + (cw − w) div 2,
//   row·(ch + g) + g + (ch − h) div 2. Cells after the last picture stay background.
// A canvas of more than 300 million pixels fails with "The collage would be larger than 300
// megapixels. Use fewer pictures, smaller cells or a smaller gap."; so does memory that cannot
// be had, with its own message.
Result<Picture> make_collage(std::span<const Picture> pictures, const Collage& layout,
                             const TaskContext& context);

}  // namespace tovik
