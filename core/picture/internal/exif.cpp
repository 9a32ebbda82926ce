/*
 * Finds the orientation by walking the first IFD's 12-byte entries in the block's own byte order.
 * Anything unreadable ends in 1, the upright default, so callers get no separate failure.
 */
#include "core/picture/internal/exif.hpp"

#include <cstring>

namespace tovik::picture_internal {

uint8_t exif_orientation(std::span<const uint8_t> exif) {
  // Offsets in the block count from the TIFF header, so the marker has to go first.
  if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0) exif = exif.subspan(6);
  if (exif.size() < 8) return 1;
  bool little;
  if (exif[0] == 'I' && exif[1] == 'I') {
    little = true;
  } else if (exif[0] == 'M' && exif[1] == 'M') {
    little = false;
  } else {
    return 1;
  }
  auto u16 = [&](size_t at) -> uint32_t {
    return little ? exif[at] | (exif[at + 1] << 8) : (exif[at] << 8) | exif[at + 1];
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
  };
  if (u16(2) != 42) return 1;
  const size_t ifd = u32(4);
  // Comparing before subtracting keeps a huge offset from wrapping round and passing.
  if (ifd > exif.size() || exif.size() - ifd < 2) return 1;
  const size_t count = u16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    if (entry > exif.size() || exif.size() - entry < 12) return 1;
    if (u16(entry) != 0x0112) continue;
    // The standard makes it a SHORT; some writers store another integer type, which other
    // readers take as well.
    const uint32_t type = u16(entry + 2);
    // The 4 is right only for types 4 and 9; the next line turns the remaining types away.
    const uint32_t size = type == 1 || type == 6 ? 1 : type == 3 || type == 8 ? 2 : 4;
    if (type != 1 && type != 3 && type != 4 && type != 6 && type != 8 && type != 9) return 1;
    const uint32_t values = u32(entry + 4);
    if (values < 1) return 1;
    // The first value lies in the entry itself when all of them fit its four bytes.
    size_t at = entry + 8;
    // In 32 bits, 0x40000001 LONGs would wrap to 4 bytes and seem to fit the entry.
    if (uint64_t{values} * size > 4) {
      at = u32(entry + 8);
      if (at > exif.size() || exif.size() - at < size) return 1;
    }
    int64_t value = size == 1 ? exif[at] : size == 2 ? u16(at) : u32(at);
    // The signed types get their sign back here: a byte 0xFA becomes -6 and so gives 1.
    if (type == 6) value = static_cast<int8_t>(value);
    if (type == 8) value = static_cast<int16_t>(value);
    if (type == 9) value = static_cast<int32_t>(value);
    return value >= 1 && value <= 8 ? static_cast<uint8_t>(value) : 1;
  }
  return 1;
}

}  // namespace tovik::picture_internal
