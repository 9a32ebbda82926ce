// The byte-level cleaning behind metadata removal: JPEG segments and PNG chunks that carry
// metadata are left out, every other byte is copied as it stands.
//
// Pure and safe on any thread; never reads outside the bytes it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"

namespace tovik::picture_internal {

// A cleaned stream and the EXIF Orientation its source carried where the decoders read it from
// (1 when none), so the caller can tell whether leaving the EXIF block out turns the picture.
struct CleanedStream {
  std::vector<uint8_t> bytes;
  uint8_t orientation = 1;
};

// A JPEG without its APP1 (EXIF, XMP), APP12, APP13 (IPTC) and COM segments, without an APP2
// multi-picture index, and without whatever follows the main picture's end marker (the secondary
// pictures that index points at, trailers), each of which may carry its own EXIF. Fill bytes
// before a marker are skipped. The orientation is that of the first EXIF APP1 before the first
// scan. Nothing when the segments before the first scan are broken: a byte that is not a marker
// where one must stand, a length below 2, a picture that ends before its first scan.
std::optional<CleanedStream> clean_jpeg(std::span<const uint8_t> jpeg);

// A PNG without its "eXIf", "iTXt", "zTXt", "tEXt" and "tIME" chunks; every other chunk is copied
// with its CRC unchanged, up to and including "IEND" (what follows is left out, and so is a tail
// too short to be a chunk). The orientation is that of the first "eXIf" before "IDAT". "The PNG
// file is damaged." when the file is shorter than its signature or a chunk runs past its end.
Result<CleanedStream> clean_png(std::span<const uint8_t> png);

}  // namespace tovik::picture_internal
