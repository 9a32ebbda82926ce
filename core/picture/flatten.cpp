/*
 * Blends a picture with alpha onto a solid colour in one pass over rgba8 input and rgb8 output; a
 * picture without alpha is just converted.
 */
#include "core/picture/flatten.hpp"

namespace tovik {

Result<Picture> flatten_onto(const Picture& picture, Rgba colour) {
  if (!picture.has_alpha()) return to_rgb8(picture);
  Result<Picture> rgba;
  // Points at the caller's picture when it is already rgba8, which saves a copy; otherwise at
  // rgba, which has to outlive the loop.
  const Picture* source = &picture;
  if (picture.layout() != PixelLayout::rgba8) {
    rgba = to_rgba8(picture);
    if (!rgba) return rgba;
    source = &*rgba;
  }
  Result<Picture> out = Picture::blank(picture.width(), picture.height(), PixelLayout::rgb8);
  if (!out) return out;
  const uint32_t k[3] = {colour.r, colour.g, colour.b};
  const uint8_t* s = source->pixels().data();
  uint8_t* d = out->pixels().data();
  const size_t n = static_cast<size_t>(picture.width()) * picture.height();
  for (size_t i = 0; i < n; ++i, s += 4, d += 3) {
    const uint32_t a = s[3];
    for (int c = 0; c < 3; ++c) {
      // Adding 127 rounds to the nearest value: 200 at alpha 128 over 255 gives 58112 / 255 = 227.
      d[c] = static_cast<uint8_t>((s[c] * a + k[c] * (255 - a) + 127) / 255);
    }
  }
  return out;
}

}  // namespace tovik
