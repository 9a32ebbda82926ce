// Saving pictures: a Picture written as a file of one of the nine writable picture formats, and
// JPEG bytes in memory.
//
// The picture given is never changed, and nothing of any source file (metadata, colour profile,
// frames) can reach the output, because a Picture carries only pixels. JPEG, WebP, AVIF and HEIC
// are encoded in memory and written with one write; PNG, TIFF, BMP, GIF and ICO stream to the
// file. The file is written through an OutputFile: it appears at the path only once complete,
// never over anything that is there, and a failed save leaves nothing.
//
// Safe to call from many threads at once; saves share nothing but the platform layer's answer to
// whether HEIC can be written (heif_encoder_available in imaging_platform.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/base/output_settings.hpp"
#include "core/base/result.hpp"
#include "core/formats/format_table.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// Writes the picture to the path as `target`, at the settings' quality where the format is lossy:
//   jpg   encode_jpeg at the quality;
//   png   the picture's own layout (8 or 16 bits);
//   heic  through the platform layer, at the quality;
//   webp  lossy, rgb8 or rgba8 by whether the layout has alpha, at the quality;
//   avif  rgb8 or rgba8 likewise, speed 6, colour and alpha quality min(q, 100) with 0 as 1;
//   tiff  the picture's own layout;
//   bmp   flattened onto white, 24-bit;
//   gif   one frame from the rgba8 picture (alpha below 128 is transparent);
//   ico   one square icon: the smallest of 16, 24, 32, 48, 64, 128 and 256 that holds the larger
//         side (pictures above 256 first scaled to fit 256 × 256 with Lanczos3), the picture
//         centred on transparency, a leftover pixel to the right and bottom.
// Any other target: "Can't save a picture as {}." with the format's label. Encoding failures are
// Messages with the codec's sentence; failures to write the bytes of jpg, webp, avif and heic
// are Io, those of the other formats Messages. Gives the name the file was published under: `path`,
// or the next free name of its reservation when another copy of the program published there first.
Result<std::filesystem::path> save_picture(const Picture& picture,
                                           const std::filesystem::path& path, Format target,
                                           const OutputSettings& settings);

// The bytes of a baseline JPEG file. Quality 0 counts as 1, above 100 as 100. A gray8 picture
// gives a one-channel JPEG; every other layout is flattened onto white and gives RGB.
Result<std::vector<uint8_t>> encode_jpeg(const Picture& picture, uint8_t quality);

// The side of the icon a w × h picture is saved in, and the size the picture is first scaled to.
struct IconFit {
  uint32_t side;
  uint32_t width;
  uint32_t height;
};
IconFit icon_fit(uint32_t width, uint32_t height);

}  // namespace tovik
