// Picture files for the module's tests, built and taken apart byte by byte: PNG chunks, JPEG
// segments and the EXIF blocks they carry. Header-only, used by tests alone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include "core/picture/internal/encoders.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik::testing {

inline std::string be16(uint16_t v) {
  return {static_cast<char>(v >> 8), static_cast<char>(v)};
}
inline std::string be32(uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}
inline std::string le16(uint16_t v) {
  return {static_cast<char>(v), static_cast<char>(v >> 8)};
}
inline std::string le32(uint32_t v) {
  return le16(static_cast<uint16_t>(v)) + le16(static_cast<uint16_t>(v >> 16));
}

inline std::vector<uint8_t> bytes_of(std::string_view s) {
  return {s.begin(), s.end()};
}

// A TIFF-structured EXIF block (little-endian, without the "Exif" marker): an Orientation, stored
// as a SHORT unless another `orientation_type` is given, and, when given, a GPS IFD holding
// `gps_datum` as its map datum and a second IFD pointing at a thumbnail, as phones write them.
inline std::string exif_block(uint16_t orientation, std::string_view gps_datum = {},
                              std::string_view thumbnail = {}, uint16_t orientation_type = 3) {
  auto entry = [](uint16_t tag, uint16_t kind, uint32_t count, uint32_t value) {
    return le16(tag) + le16(kind) + le32(count) + le32(value);
  };
  const bool gps = !gps_datum.empty(), thumb = !thumbnail.empty();
  const uint32_t ifd0_size = 2 + 12 * (gps ? 2 : 1) + 4;
  const uint32_t gps_at = 8 + ifd0_size;
  const uint32_t datum_at = gps_at + 2 + 12 + 4;
  const uint32_t datum_size = gps ? static_cast<uint32_t>(gps_datum.size()) + 1 : 0;
  const uint32_t ifd1_at = gps ? datum_at + datum_size : gps_at;
  const uint32_t thumb_at = ifd1_at + 2 + 24 + 4;

  std::string t("II*\0\x08\0\0\0", 8);
  t += le16(gps ? 2 : 1);
  t += entry(0x0112, orientation_type, 1, orientation);  // Orientation, one value in the entry
  if (gps) t += entry(0x8825, 4, 1, gps_at);
  t += le32(thumb ? ifd1_at : 0);
  if (gps) {
    t += le16(1) + entry(0x0012, 2, datum_size, datum_at) + le32(0);  // GPSMapDatum, ASCII
    t += std::string(gps_datum) + '\0';
  }
  if (thumb) {
    t += le16(2) + entry(0x0201, 4, 1, thumb_at) +
         entry(0x0202, 4, 1, static_cast<uint32_t>(thumbnail.size())) + le32(0);
    t += std::string(thumbnail);
  }
  return t;
}

// One JPEG segment: FF, the marker, the length and the payload.
inline std::string jpeg_segment(uint8_t marker, std::string_view payload) {
  return std::string("\xFF", 1) + static_cast<char>(marker) +
         be16(static_cast<uint16_t>(payload.size() + 2)) + std::string(payload);
}

// An APP1 segment holding the EXIF block.
inline std::string exif_segment(std::string_view exif) {
  return jpeg_segment(0xE1, std::string("Exif\0\0", 6) + std::string(exif));
}

// The JPEG with `segments` put right after its start-of-image marker.
inline std::string jpeg_with(std::string_view jpeg, std::string_view segments) {
  return std::string(jpeg.substr(0, 2)) + std::string(segments) + std::string(jpeg.substr(2));
}

inline std::string jpeg_with_orientation(std::string_view jpeg, uint16_t orientation) {
  return jpeg_with(jpeg, exif_segment(exif_block(orientation)));
}

// A JPEG written by libjpeg itself a row at a time, for files our own encoder never writes:
// gray with one component, else RGB with three; `adjust` changes the defaults before the start
// (sampling, progression), `fill` gives each row its samples.
inline std::string libjpeg_file(uint32_t width, uint32_t height, int components, int quality,
                                const std::function<void(jpeg_compress_struct&)>& adjust,
                                const std::function<void(uint32_t y, JSAMPLE* row)>& fill) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = components;
  info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  if (adjust) adjust(info);
  jpeg_start_compress(&info, TRUE);
  std::vector<JSAMPLE> row(size_t{width} * static_cast<size_t>(components));
  JSAMPROW rows[1] = {row.data()};
  while (info.next_scanline < info.image_height) {
    fill(info.next_scanline, row.data());
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string out(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return out;
}

// The segments of a JPEG before its first scan, each whole (FF, marker, length, payload), and
// everything from the first scan's marker on.
struct JpegParts {
  std::vector<std::string> segments;
  std::string scans;
};
inline JpegParts jpeg_parts(std::string_view jpeg) {
  JpegParts parts;
  size_t at = 2;
  while (at + 4 <= jpeg.size() && uint8_t(jpeg[at]) == 0xFF) {
    if (uint8_t(jpeg[at + 1]) == 0xDA) {
      parts.scans = std::string(jpeg.substr(at));
      return parts;
    }
    const size_t length = (uint8_t(jpeg[at + 2]) << 8) | uint8_t(jpeg[at + 3]);
    parts.segments.emplace_back(jpeg.substr(at, 2 + length));
    at += 2 + length;
  }
  ADD_FAILURE() << "no scan found";
  return parts;
}

// One PNG chunk with its CRC.
inline std::string png_chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  const uLong crc =
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
}

// The chunks of a PNG file after its signature, as (type, data) pairs.
inline std::vector<std::pair<std::string, std::string>> png_chunks(std::string_view png) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 8;
  while (at + 12 <= png.size()) {
    const uint32_t n = (uint8_t(png[at]) << 24) | (uint8_t(png[at + 1]) << 16) |
                       (uint8_t(png[at + 2]) << 8) | uint8_t(png[at + 3]);
    out.emplace_back(png.substr(at + 4, 4), png.substr(at + 8, n));
    at += 12 + n;
  }
  return out;
}

// A PNG file rebuilt from (type, data) pairs.
inline std::string png_from_chunks(const std::vector<std::pair<std::string, std::string>>& chunks) {
  std::string png("\x89PNG\r\n\x1A\n", 8);
  for (const auto& [type, data] : chunks)
    png += png_chunk(type, data);
  return png;
}

inline std::string png_bytes(const Picture& picture) {
  Result<std::vector<uint8_t>> bytes = picture_internal::png_bytes(picture);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

inline std::string jpeg_bytes(const Picture& picture, uint8_t quality = 90) {
  Result<std::vector<uint8_t>> bytes = encode_jpeg(picture, quality);
  EXPECT_TRUE(bytes);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

}  // namespace tovik::testing
