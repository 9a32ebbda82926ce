// Colour reduction for GIF: an rgba8 picture becomes palette indices.
//
// A picture with few enough colours keeps them exactly; any other is reduced by median cut over
// a 15-bit colour histogram and mapped with Floyd–Steinberg error diffusion. GIF has no partial
// transparency, so alpha below 128 becomes the transparent index and any other alpha is opaque.
// Pure and safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik::picture_internal {

struct IndexedPicture {
  // At most 256 colours, the transparent index's entry included.
  std::vector<std::array<uint8_t, 3>> palette;
  std::optional<uint8_t> transparent;
  // One index a pixel, rows from top to bottom.
  std::vector<uint8_t> indices;
};

// `picture` must be rgba8. Fails only when memory cannot be had.
Result<IndexedPicture> reduce_to_palette(const Picture& picture);

}  // namespace tovik::picture_internal
