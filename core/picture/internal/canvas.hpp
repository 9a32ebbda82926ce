// Canvases and rectangles of rgba8 pictures, as the redaction, collage and backdrop operations
// use them. Pure; safe on any thread. Nothing here throws.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/base/result.hpp"
#include "core/picture/internal/tool_geometry.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/rgba.hpp"

namespace tovik::picture_internal {

// The most pixels a canvas of ours may have: about 1.2 GB as rgba8.
inline constexpr uint64_t kLargestCanvasPixels = 300'000'000;

// An rgba8 canvas of width × height with every pixel the colour.
// A size above kLargestCanvasPixels (or a side that does not fit in 32 bits) fails with the
// message `too_large`; memory that cannot be had fails too.
Result<Picture> solid_canvas(uint64_t width, uint64_t height, Rgba colour,
                             std::string_view too_large);

// A copy of the rectangle, which must lie inside the picture, in the picture's layout.
Result<Picture> copy_rect(const Picture& picture, const PixelRect& rect);

// Writes `piece` (same layout) into the picture with its top-left corner at (left, top),
// replacing what was there; the piece must fit.
void paste(Picture& picture, const Picture& piece, uint32_t left, uint32_t top);

// Sets every pixel of the rectangle, which must lie inside the rgba8 picture, to the colour.
void fill_rect(Picture& picture, const PixelRect& rect, Rgba colour);

}  // namespace tovik::picture_internal
