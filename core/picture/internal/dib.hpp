// Device-independent bitmaps: the pixel store of BMP files and of the BMP images inside ICO
// files. Our own reader, since no library here reads them.
//
// The reader never reads outside the bytes it is given, and its sizes are checked before any
// memory is taken. Pure and safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/picture.hpp"

namespace tovik::picture_internal {

struct DibHeader {
  uint32_t width = 0;
  // The height of the picture (for an icon: of its colour part, half the stored height).
  uint32_t height = 0;
  bool top_down = false;
  uint32_t bits = 0;
  uint32_t compression = 0;
  // Red, green, blue and alpha masks for 16- and 32-bit pixels.
  std::array<uint32_t, 4> masks{};
  std::vector<std::array<uint8_t, 3>> palette;
  // Where the pixel rows begin, from the start of the bytes given to read_dib_header.
  size_t pixels = 0;
  // Whether the pixels carry alpha (32-bit or 16-bit with an alpha mask).
  bool alpha = false;
};

// Reads the header that starts at `at`. For a BMP file `pixels` is the offset the file header
// names; for an icon image it is 0, and the pixels follow the header and palette, and the stored
// height counts the colour rows and the transparency mask together.
Result<DibHeader> read_dib_header(std::span<const uint8_t> bytes, size_t at, size_t pixels,
                                  bool icon, CodecFormat format);

// The memory read_dib_pixels takes besides the picture: one index a pixel for run-length
// pixels, nothing for the others.
size_t dib_index_bytes(const DibHeader& header);

// Decodes the pixels into `out`, a blank rgb8 or rgba8 picture of the header's size. For an
// icon, the 1-bit transparency mask after the colour rows is applied to pictures without alpha
// (and to 32-bit ones whose alpha is all zero).
Result<void> read_dib_pixels(std::span<const uint8_t> bytes, const DibHeader& header, bool icon,
                             CodecFormat format, Picture& out);

}  // namespace tovik::picture_internal
