// Metadata removal: a copy of one picture without what can tell where, when and with what it was
// taken (EXIF with its GPS position and thumbnail, XMP, IPTC, comments, text chunks, time stamps).
//
// JPEG and PNG files are cleaned without decoding into new pixels whenever that is safe: the
// metadata segments and chunks are left out and every other byte is copied, so the image data
// stays bit for bit. Where leaving the EXIF block out would turn the picture (its orientation
// says the stored pixels are not upright), the upright picture is encoded again instead: a JPEG
// at quality 95, a PNG losslessly. Every other picture format is decoded and written again, which
// keeps nothing but the pixels. What is written always decodes: the cleaned bytes are decoded
// before they are written, and a file that does not decode is refused.
//
// Blocking calls without shared state, safe to make from many threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"

namespace tovik {

// Writes the picture at `source` without its metadata as a new file at `output` (which must not
// exist), in the source's own format. Routes by the source's format:
//   jpg  starting with FF D8: cleaned (see strip_jpeg_segments), or re-encoded upright at 95;
//   png  starting with the signature's first four bytes: cleaned, or re-encoded upright;
//   jpg and png holding anything else, heic, webp, avif, tiff, bmp, gif, ico: opened and saved
//        again in the same format at the settings' quality (an animation keeps its first frame);
//   svg, any other format or none: "Unsupported picture.".
// Failures: "Couldn't read {}." when the source cannot be read; "The JPEG file is damaged." when
// its segments are broken before the first scan; "The PNG file is damaged." when it is shorter
// than its signature or a chunk runs past its end; the errors of decoding, open_picture and
// save_picture unchanged; Io when the output cannot be written. Cancelled when the context's
// token has fired before the work starts or fires while a JPEG is decoded. Gives the name the copy
// was published under: `output`, or the next free name of its reservation when another copy of the
// program published there first.
Result<std::filesystem::path> strip_picture_metadata(const std::filesystem::path& source,
                                                     const std::filesystem::path& output,
                                                     const TaskContext& context);

// A JPEG stream without its APP1 (EXIF, XMP), APP12, APP13 (IPTC, Photoshop) and COM segments,
// without an APP2 multi-picture index and without anything after the main picture's end marker
// (secondary pictures and trailers carry EXIF of their own). Every other segment, the scans and
// the tables between them are copied unchanged; fill bytes before a marker are skipped. The
// first two bytes are taken as the start-of-image marker. Nothing when the segments before the
// first scan are broken.
std::optional<std::vector<uint8_t>> strip_jpeg_segments(std::span<const uint8_t> jpeg);

}  // namespace tovik
