// Opening pictures: every picture file the engines read becomes a Picture here.
//
// open_picture chooses by the path's format: the image codecs for the common formats (the
// signature in the first 16 bytes wins over the extension), the imaging platform layer for HEIC
// and AVIF and for whatever the codecs cannot read, and the SVG renderer for SVG. Pictures come
// out upright (the file's EXIF orientation applied) and in the layout the file stores; the
// platform layer and the SVG renderer always give rgba8. Only the first frame of an animation
// is read. One decoding uses at most 512 MiB for its picture, and a JPEG of more than 500 scans
// (each a pass over the whole picture) is refused. No partial picture is ever given.
//
// All functions run on the calling thread, keep no state between calls, never write files and
// are safe to call from many threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// The entry for every caller. Errors as decode_picture, decode_with_platform and render_svg
// give them; for HEIC and AVIF the platform layer's error decides, for the other formats the
// codecs' error when both fail. `stop` is tested while an SVG is drawn and while a JPEG is
// decoded; once it is requested the opening ends with Cancelled, tried no other way.
Result<Picture> open_picture(const std::filesystem::path& path, const std::stop_token& stop = {});

// Decoding with the image codecs (JPEG, PNG, GIF, WebP, TIFF, BMP, ICO). Failures:
// "Couldn't read {}." when the file cannot be opened; Io when its first bytes cannot be read;
// "Couldn't read {}: {}" when the format is unknown, its header is damaged or the picture would
// pass the memory limit; the codec's own sentence (such as "The PNG file is damaged.") when the
// pixels cannot be decoded.
Result<Picture> decode_picture(const std::filesystem::path& path);

// Decoding bytes held in memory with the image codecs, the format judged from the signature
// alone. Failures as decode_picture, with "the picture" in place of a file's name.
Result<Picture> decode_picture_bytes(std::span<const uint8_t> bytes);

// A picture opened to be shrunk into a square: the picture, upright, and the upright size of
// the whole picture, which it is smaller than when it was decoded at a reduced scale.
struct FittingPicture {
  Picture picture;
  PictureSize full;
};

// open_picture for a picture that will be shrunk into `fit` × `fit` (a preview): the same
// picture, except that a JPEG is decoded at the smallest of the codec's reduced scales (n/8 of
// each side) that still covers the fit of the whole picture, so that shrinking it to the size
// `full` fits into never enlarges it. Errors as open_picture.
Result<FittingPicture> open_picture_to_fit(const std::filesystem::path& path, uint32_t fit,
                                           const std::stop_token& stop = {});

// The size the picture at `path` opens at, read from its header without decoding its pixels: the
// codec is the one the extension names (the content is not sniffed: a PNG named .jpg, or any
// file whose signature is not that codec's, has no size here), and a quarter turn of its EXIF
// orientation swaps the sides. HEIC, AVIF and SVG have no header the codecs read. A picture too
// large or too damaged to decode still has the size its header states. Failures: "Couldn't read
// {}." when the file cannot be opened; "Couldn't read {}: {}" otherwise.
Result<PictureSize> read_picture_size(const std::filesystem::path& path);

}  // namespace tovik
