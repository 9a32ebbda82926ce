/*
 * Makes, copies and fills pictures a row at a time, finding each row through Picture::row because
 * the rows of a rectangle do not adjoin in its picture. Only the canvas size is checked here;
 * rectangles and positions are taken as given.
 */
#include "core/picture/internal/canvas.hpp"

#include <cstring>

namespace tovik::picture_internal {

Result<Picture> solid_canvas(uint64_t width, uint64_t height, Rgba colour,
                             std::string_view too_large) {
  // Dividing avoids a product that could overflow, and the test for height 0 guards the division.
  // 20000 × 15000 is exactly the limit and passes; one row more fails.
  if (width > UINT32_MAX || height > UINT32_MAX ||
      (height != 0 && width > kLargestCanvasPixels / height)) {
    return fail(error_from_message(too_large));
  }
  auto canvas = Picture::blank(static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                               PixelLayout::rgba8);
  if (!canvas || colour == kTransparent) return canvas;
  fill_rect(*canvas, {0, 0, canvas->width(), canvas->height()}, colour);
  return canvas;
}

Result<Picture> copy_rect(const Picture& picture, const PixelRect& rect) {
  auto piece = Picture::blank(rect.width, rect.height, picture.layout());
  if (!piece) return piece;
  const size_t px = pixel_bytes(picture.layout());
  for (uint32_t y = 0; y < rect.height; ++y) {
    // The piece's stride serves as the byte count, which relies on rows having no padding.
    std::memcpy(piece->row(y).data(), picture.row(rect.top + y).data() + rect.left * px,
                piece->stride());
  }
  return piece;
}

void paste(Picture& picture, const Picture& piece, uint32_t left, uint32_t top) {
  const size_t px = pixel_bytes(picture.layout());
  for (uint32_t y = 0; y < piece.height(); ++y) {
    std::memcpy(picture.row(top + y).data() + left * px, piece.row(y).data(), piece.stride());
  }
}

void fill_rect(Picture& picture, const PixelRect& rect, Rgba colour) {
  const uint8_t bytes[4] = {colour.r, colour.g, colour.b, colour.a};
  for (uint32_t y = 0; y < rect.height; ++y) {
    uint8_t* p = picture.row(rect.top + y).data() + size_t{rect.left} * 4;
    for (uint32_t x = 0; x < rect.width; ++x, p += 4)
      std::memcpy(p, bytes, 4);
  }
}

}  // namespace tovik::picture_internal
