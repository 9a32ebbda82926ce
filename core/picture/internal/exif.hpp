// Reading the Orientation value out of an EXIF block.
//
// Pure and safe on any thread; never reads outside the bytes it is given.
#pragma once

#include <cstdint>
#include <span>

namespace tovik::picture_internal {

// The Orientation (tag 0x0112 of the first IFD) of an EXIF block, which may start with the
// "Exif\0\0" marker or directly with the TIFF header, stored as any integer type (BYTE, SHORT,
// LONG or their signed kinds; the first value when there are several). 1 when it is missing, of
// another type, out of 1…8 or the block cannot be read.
uint8_t exif_orientation(std::span<const uint8_t> exif);

}  // namespace tovik::picture_internal
