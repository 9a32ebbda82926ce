/*
 * Copies a picture without its metadata, choosing the way by the path's format and the file's
 * first bytes. JPEG and PNG streams are cleaned in memory and handed to write_cleaned, which
 * decodes them before writing either the cleaned bytes or a newly encoded upright picture. Other
 * pictures, and files whose content does not match a jpg or png name, go through save_again, which
 * opens the source and saves its pixels. Failures travel back as results, and the strip functions
 * write nothing until cleaning and decoding have succeeded.
 */
#include "core/picture/metadata_removal.hpp"

#include <utility>

#include <fmt/format.h>

#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/formats/format_table.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/metadata_streams.hpp"
#include "core/picture/internal/orientation.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik {

namespace {

using picture_internal::CleanedStream;
using picture_internal::CodecFormat;

// A turned JPEG is encoded again at this quality, whatever the settings say: the user asked for
// less metadata, not for a smaller or worse picture.
constexpr uint8_t kTurnedJpegQuality = 95;

// The length is compared first, so a file shorter than the magic, or an empty one, gives false
// instead of being read past its end.
bool starts_with(std::span<const uint8_t> bytes, std::initializer_list<uint8_t> magic) {
  return bytes.size() >= magic.size() && std::equal(magic.begin(), magic.end(), bytes.begin());
}

// Works from the path, not from bytes already read, and keeps the given format. The settings'
// quality applies here, unlike for a turned JPEG.
Result<std::filesystem::path> save_again(const std::filesystem::path& source,
                                         const std::filesystem::path& output, Format format,
                                         const TaskContext& context) {
  Result<Picture> picture = open_picture(source, context.token());
  if (!picture) return fail(std::move(picture.error()));
  return save_picture(*picture, output, format, context.settings());
}

// Writes the cleaned stream when the pixels it decodes to are upright already; otherwise the
// upright picture, encoded again by `encode_upright`. Decoding the cleaned bytes, rather than the
// source, proves that what is written opens, and costs no more than deciding about orientation.
template <class EncodeUpright>
Result<std::filesystem::path> write_cleaned(const CleanedStream& cleaned, CodecFormat codec,
                                            const std::filesystem::path& source,
                                            const std::filesystem::path& output,
                                            const std::stop_token& stop,
                                            EncodeUpright&& encode_upright) {
  // This comes before both writes, so a stream that does not decode leaves no output file behind.
  Result<picture_internal::StoredPicture> stored =
      picture_internal::decode_bytes_as_stored(cleaned.bytes, codec, display_name(source), stop);
  if (!stored) return fail(std::move(stored.error()));
  // Orientation 1 means the stored pixels are upright already, so the turn and the comparison are
  // skipped. The value comes from the cleaning step, since the cleaned bytes may no longer carry
  // it.
  if (cleaned.orientation != 1) {
    Result<Picture> upright = orient_picture(stored->picture, cleaned.orientation);
    if (!upright) return fail(std::move(upright.error()));
    // A turn can leave the pixels as they were, as with a square of one colour. The cleaned bytes
    // are then written after all, which spares a JPEG the loss of a second encoding.
    if (*upright != stored->picture) {
      Result<std::vector<uint8_t>> bytes = encode_upright(*upright);
      if (!bytes) return fail(std::move(bytes.error()));
      return write_new_file(output, *bytes);
    }
  }
  return write_new_file(output, cleaned.bytes);
}

Result<std::filesystem::path> strip_jpeg(std::span<const uint8_t> bytes,
                                         const std::filesystem::path& source,
                                         const std::filesystem::path& output,
                                         const std::stop_token& stop) {
  std::optional<CleanedStream> cleaned = picture_internal::clean_jpeg(bytes);
  // clean_jpeg gives no reason when it fails, so the message is set here; clean_png brings its own
  // error, which strip_png passes on.
  if (!cleaned) return fail(error_from_message("The JPEG file is damaged."));
  return write_cleaned(
      *cleaned, CodecFormat::jpeg, source, output, stop,
      [](const Picture& upright) { return encode_jpeg(upright, kTurnedJpegQuality); });
}

Result<std::filesystem::path> strip_png(std::span<const uint8_t> bytes,
                                        const std::filesystem::path& source,
                                        const std::filesystem::path& output,
                                        const std::stop_token& stop) {
  Result<CleanedStream> cleaned = picture_internal::clean_png(bytes);
  if (!cleaned) return fail(std::move(cleaned.error()));
  return write_cleaned(*cleaned, CodecFormat::png, source, output, stop,
                       [](const Picture& upright) { return picture_internal::png_bytes(upright); });
}

}  // namespace

// Hands out the cleaned bytes alone. The orientation is dropped and nothing is decoded, so a
// caller that needs upright pixels must read the orientation from the source beforehand.
std::optional<std::vector<uint8_t>> strip_jpeg_segments(std::span<const uint8_t> jpeg) {
  std::optional<CleanedStream> cleaned = picture_internal::clean_jpeg(jpeg);
  if (!cleaned) return std::nullopt;
  return std::move(cleaned->bytes);
}

Result<std::filesystem::path> strip_picture_metadata(const std::filesystem::path& source,
                                                     const std::filesystem::path& output,
                                                     const TaskContext& context) {
  if (context.cancelled()) return fail(CoreError::cancelled());
  Result<std::string> read =
      read_whole_file(source, picture_internal::kDecodeMemoryLimit, context.token());
  if (!read) {
    // Only Io errors are replaced by a message naming the file; other kinds pass through unchanged
    // so that callers can still tell them apart.
    if (read.error().kind() != CoreError::Kind::Io) return fail(std::move(read.error()));
    return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(source))));
  }
  // A view into the string held by read, valid only as long as that string is left alone.
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(read->data()),
                                       read->size());
  const std::optional<Format> format = format_of_path(source);
  // The format comes from the path, and svg is ruled out by itself besides the family test. As the
  // file has been read by now, an unreadable file reports the read error even when its format is
  // unsupported.
  if (!format || format_family(*format) != Family::picture || *format == Format::svg) {
    return fail(error_from_message("Unsupported picture."));
  }
  // Name and content must agree before the stream is cleaned. A PNG named .jpg fails this test and
  // the next, and ends up in save_again with jpg as its output format.
  if (*format == Format::jpg && starts_with(bytes, {0xFF, 0xD8})) {
    return strip_jpeg(bytes, source, output, context.token());
  }
  if (*format == Format::png && starts_with(bytes, {0x89, 0x50, 0x4E, 0x47})) {
    return strip_png(bytes, source, output, context.token());
  }
  *read = {};
  // The string behind bytes has just been emptied, so bytes must not be used from here on;
  // save_again opens the source by its path.
  return save_again(source, output, *format, context);
}

}  // namespace tovik
