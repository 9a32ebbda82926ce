// The image codecs' encoders behind save_picture and encode_jpeg.
//
// Each takes a picture in a layout it accepts (the callers convert first where the format needs
// it) and either gives the file's bytes or writes the file itself. Failures are Messages with the
// codec's sentence, or Io for the system's own failures. Safe on any thread; nothing is shared.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "core/base/output_file.hpp"
#include "core/base/result.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/row_gate.hpp"
#include "core/picture/picture.hpp"

namespace tovik::picture_internal {

// Baseline JPEG of a gray8 (one channel) or rgb8 (three channels) picture; quality 1…100.
Result<std::vector<uint8_t>> jpeg_bytes(const Picture& picture, int quality);

// The same JPEG written into `file` as it is compressed; the file's own failures are its Io
// errors. With `gate`, the rows are read only once it has them, and the gate closing short of
// them fails the writing.
Result<void> write_jpeg(const Picture& picture, int quality, OutputFile& file,
                        const RowGate* gate = nullptr);

// PNG of any 8- or 16-bit layout, kept as it is, with adaptive row filters. `fast` trades a little
// more size for speed (zlib level 1), for files that live only briefly. `gate` as for write_jpeg.
Result<void> write_png(const Picture& picture, std::FILE* file, bool fast = false,
                       const RowGate* gate = nullptr);

// The same PNG as bytes in memory.
Result<std::vector<uint8_t>> png_bytes(const Picture& picture, bool fast = false);

// PNG of any layout at fast compression, for files that live only briefly and previews: float
// channels, which PNG cannot hold, become 16-bit ones first.
Result<std::vector<uint8_t>> fast_png_bytes(const Picture& picture);

// Lossy WebP of an rgb8 or rgba8 picture at quality 0…100.
Result<std::vector<uint8_t>> webp_bytes(const Picture& picture, float quality);

// AVIF of an rgb8 or rgba8 picture at speed 6 with colour and alpha quality 1…100.
Result<std::vector<uint8_t>> avif_bytes(const Picture& picture, int quality);

// The same AVIF for a width × height picture handed over as JPEG's own planes, which `fill`
// writes straight into the encoder's (heif_ycbcr420_bytes in heif.hpp).
Result<std::vector<uint8_t>> avif_planes_bytes(uint32_t width, uint32_t height,
                                               const Ycbcr420Fill& fill, int quality);

// TIFF of any layout, kept as it is.
Result<void> write_tiff(const Picture& picture, const std::filesystem::path& path);

// 24-bit BMP of an rgb8 picture.
Result<void> write_bmp(const Picture& picture, std::FILE* file);

// One-frame GIF of an rgba8 picture: up to 256 colours chosen from the picture, pixels with
// alpha below 128 transparent.
Result<void> write_gif(const Picture& picture, std::FILE* file);

// An ICO file holding one square rgba8 image of 1…256 pixels a side, stored as PNG.
Result<void> write_ico(const Picture& square, std::FILE* file);

}  // namespace tovik::picture_internal
