/*
 * Turns a path or a block of memory into an upright Picture, or reads a picture's size from its
 * header. open_fitting directs the work: an SVG goes straight to the renderer, other files go to
 * decode_path and, if that fails without being cancelled, to the platform layer. decode_path opens
 * the file and decode_file picks the codec, decodes and applies the orientation; bytes in memory
 * enter at decode_file. These routes carry a FittingPicture, and picture_of and whole convert at
 * the ends.
 */
#include "core/picture/open_picture.hpp"

#include <cerrno>
#include <cstdio>
#include <new>

#include <fmt/format.h>

#include "core/base/input_file.hpp"
#include "core/base/paths.hpp"
#include "core/formats/format_table.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/orientation.hpp"
#include "core/picture/internal/svg.hpp"

namespace tovik {

namespace {

using picture_internal::CodecFormat;

// Given to setvbuf before the first read from a stream, as the C library requires.
constexpr size_t kReadBuffer = 8 * 1024;

CoreError unknown_format(std::string_view name) {
  return error_from_message(
      fmt::format("Couldn't read {}: The picture's format isn't one that "
                  "can be read.",
                  name));
}

// Reads up to 16 bytes and goes back to where reading began; a failure names the picture.
Result<std::vector<uint8_t>> peek_head(std::FILE* file, std::string_view name) {
  if (name.empty()) name = "the picture";
  // The start is remembered, not assumed to be 0. A stream that can't tell its position fails
  // here, before anything is read.
  const long start = std::ftell(file);
  if (start < 0) return fail(CoreError::last_io(FileStep::read, name));
  std::vector<uint8_t> head(16);
  size_t got = 0;
  // fread may deliver less than asked, so reading goes on until 16 bytes are there or a read gives
  // none. None means the end of the file or an error; an error from an interrupting signal is
  // cleared and the read repeated.
  while (got < head.size()) {
    const size_t n = std::fread(head.data() + got, 1, head.size() - got, file);
    got += n;
    if (n == 0) {
      if (std::ferror(file)) {
        if (errno == EINTR) {
          std::clearerr(file);
          continue;
        }
        return fail(CoreError::last_io(FileStep::read, name));
      }
      break;
    }
  }
  // A short file gives a short head: 5 bytes for a 5-byte file, none for an empty one. Whoever
  // reads the head must check its length.
  head.resize(got);
  if (std::fseek(file, start, SEEK_SET) != 0) return fail(CoreError::last_io(FileStep::read, name));
  return head;
}

Result<FittingPicture> decode_file(std::FILE* file, std::optional<CodecFormat> format,
                                   std::string_view name, std::optional<uint32_t> fit,
                                   const std::stop_token& stop) {
  Result<std::vector<uint8_t>> head = peek_head(file, name);
  if (!head) return fail(head.error());
  // The caller's format, taken from the extension, stays in force only when the signature is
  // unknown. A file named .png with a spoilt start thus still goes to the PNG codec and gets that
  // codec's error.
  if (std::optional<CodecFormat> signed_as = picture_internal::codec_of_signature(*head)) {
    format = signed_as;
  }
  if (!format) return fail(unknown_format(name.empty() ? "the picture" : name));
  Result<picture_internal::StoredPicture> stored = picture_internal::decode_stream_as_stored(
      file, *format, name, picture_internal::kDecodeMemoryLimit, fit, stop);
  if (!stored) return fail(std::move(stored.error()));
  // Orientations 5 to 8 swap the sides. A 400 x 300 file with orientation 6 has a full size of 300
  // x 400, even if it was decoded at 100 x 75 and comes out as 75 x 100.
  const bool turned = stored->orientation >= 5 && stored->orientation <= 8;
  const PictureSize full = turned ? PictureSize{stored->full_height, stored->full_width}
                                  : PictureSize{stored->full_width, stored->full_height};
  Result<Picture> upright = orient_picture(std::move(stored->picture), stored->orientation);
  if (!upright) return fail(std::move(upright.error()));
  return FittingPicture{std::move(*upright), full};
}

Result<FittingPicture> decode_path(const std::filesystem::path& path, std::optional<uint32_t> fit,
                                   const std::stop_token& stop) {
  // Regular files only: a named pipe would make the codecs wait for a writer forever.
  Result<InputFile> opened = InputFile::open(path);
  // Null when either the opening or fdopen fails; both end in the same sentence.
  picture_internal::UniqueFile file(opened ? ::fdopen(opened->fd(), "rb") : nullptr);
  if (!file) {
    return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  }
  opened->release();  // the stream owns the descriptor now
  std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
  return decode_file(file.get(), picture_internal::codec_of_extension(path), display_name(path),
                     fit, stop);
}

Result<Picture> picture_of(Result<FittingPicture> fitting) {
  if (!fitting) return fail(std::move(fitting.error()));
  return std::move(fitting->picture);
}

// For the routes that don't decode at a reduced scale: the picture is the whole picture, so `full`
// is its own size.
Result<FittingPicture> whole(Result<Picture> picture) {
  if (!picture) return fail(std::move(picture.error()));
  const PictureSize full{picture->width(), picture->height()};
  return FittingPicture{std::move(*picture), full};
}

Result<FittingPicture> open_fitting(const std::filesystem::path& path, const std::stop_token& stop,
                                    std::optional<uint32_t> fit) {
  // Judged from the path alone. It settles the SVG route and whose error is reported, while
  // decode_file still looks at the content, so a PNG named .heic is decoded by the PNG codec.
  const std::optional<Format> format = format_of_path(path);
  if (format == Format::svg) return whole(render_svg(path, kSvgTarget, stop));
  Result<FittingPicture> decoded = decode_path(path, fit, stop);
  // A cancelled decoding is not tried again another way.
  if (decoded || decoded.error().is_cancelled()) return decoded;
  if (format == Format::heic || format == Format::avif) return whole(decode_with_platform(path));
  // A failure here is dropped in favour of `decoded`, whose error names what the codec found
  // wrong.
  Result<FittingPicture> fallback = whole(decode_with_platform(path));
  if (fallback) return fallback;
  return decoded;
}

}  // namespace

// The codecs alone: no SVG and no platform layer, so a failure here is the codec's own.
Result<Picture> decode_picture(const std::filesystem::path& path) {
  return picture_of(decode_path(path, std::nullopt, {}));
}

Result<Picture> decode_picture_bytes(std::span<const uint8_t> bytes) {
  picture_internal::UniqueFile file = picture_internal::open_memory(bytes);
  if (!file) return fail(picture_internal::too_large_to_decode());
  // With no extension to fall back on, the signature must be known. The empty name makes the
  // errors say "the picture".
  return picture_of(decode_file(file.get(), std::nullopt, {}, std::nullopt, {}));
}

Result<PictureSize> read_picture_size(const std::filesystem::path& path) {
  Result<InputFile> opened = InputFile::open(path);
  picture_internal::UniqueFile file(opened ? ::fdopen(opened->fd(), "rb") : nullptr);
  if (!file) {
    return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  }
  opened->release();
  std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
  const std::string name = display_name(path);
  const std::optional<CodecFormat> format = picture_internal::codec_of_extension(path);
  Result<std::vector<uint8_t>> head = peek_head(file.get(), name);
  if (!head) return fail(head.error());
  // The missing format is tested first because two empty optionals compare equal: without it, a
  // file with neither a known extension nor a known signature would pass and *format would be read
  // from nothing.
  if (!format || picture_internal::codec_of_signature(*head) != format) {
    return fail(unknown_format(name));
  }
  // Building the decoder or reading the header may run out of memory; the exception becomes an
  // ordinary error here and doesn't reach the caller.
  try {
    Result<picture_internal::PictureHeader> header =
        picture_internal::make_decoder(*format, file.get())->read_header();
    if (!header) {
      return fail(error_from_message(
          fmt::format("Couldn't read {}: {}", name, error_text(header.error()))));
    }
    if (header->orientation >= 5 && header->orientation <= 8) {
      return PictureSize{header->height, header->width};
    }
    return PictureSize{header->width, header->height};
  } catch (const std::bad_alloc&) {
    return fail(error_from_message(fmt::format(
        "Couldn't read {}: {}", name, error_text(picture_internal::too_large_to_decode()))));
  }
}

Result<Picture> open_picture(const std::filesystem::path& path, const std::stop_token& stop) {
  return picture_of(open_fitting(path, stop, std::nullopt));
}

Result<FittingPicture> open_picture_to_fit(const std::filesystem::path& path, uint32_t fit,
                                           const std::stop_token& stop) {
  return open_fitting(path, stop, fit);
}

}  // namespace tovik
