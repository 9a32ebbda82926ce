/*
 * Recognises a picture's format by extension or signature and runs its decoder over a stdio
 * stream. Decoding goes in one direction: start_decoding makes the decoder, reads the header,
 * reduces the size if asked, applies the memory limit and allocates the picture;
 * decode_stream_as_stored then fills it, and decode_stream turns it upright. The decoder and its
 * picture travel together in StartedDecoding, while the stream stays the caller's and must remain
 * open until the pixels are read. Running out of memory along the way becomes an ordinary failure.
 */
#include "core/picture/internal/codec.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/base/paths.hpp"
#include "core/picture/internal/orientation.hpp"

namespace tovik::picture_internal {

namespace {

bool starts_with(std::span<const uint8_t> head, std::string_view magic, size_t at = 0) {
  // Keeps memcmp within the head: a file shorter than the signature simply does not match.
  if (head.size() < at + magic.size()) return false;
  return std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
}

// Changes A to Z only, so the result does not depend on the locale.
std::string ascii_lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::string_view codec_label(CodecFormat format) {
  switch (format) {
    case CodecFormat::jpeg:
      return "JPEG";
    case CodecFormat::png:
      return "PNG";
    case CodecFormat::gif:
      return "GIF";
    case CodecFormat::webp:
      return "WebP";
    case CodecFormat::tiff:
      return "TIFF";
    case CodecFormat::bmp:
      return "BMP";
    case CodecFormat::ico:
      return "ICO";
  }
  return "picture";
}

std::optional<CodecFormat> codec_of_extension(const std::filesystem::path& path) {
  std::optional<std::string> ext = path_extension(path);
  if (!ext) return std::nullopt;
  static const struct {
    std::string_view ext;
    CodecFormat format;
  } kExtensions[] = {
      {"jpg", CodecFormat::jpeg},  {"jpeg", CodecFormat::jpeg}, {"jpe", CodecFormat::jpeg},
      {"jfif", CodecFormat::jpeg}, {"png", CodecFormat::png},   {"gif", CodecFormat::gif},
      {"webp", CodecFormat::webp}, {"tif", CodecFormat::tiff},  {"tiff", CodecFormat::tiff},
      {"bmp", CodecFormat::bmp},   {"dib", CodecFormat::bmp},   {"ico", CodecFormat::ico},
  };
  const std::string lower = ascii_lower(*ext);
  for (const auto& row : kExtensions) {
    if (row.ext == lower) return row.format;
  }
  return std::nullopt;
}

std::optional<CodecFormat> codec_of_signature(std::span<const uint8_t> head) {
  if (starts_with(head, "\xFF\xD8\xFF")) return CodecFormat::jpeg;
  if (starts_with(head, "\x89PNG\r\n\x1A\n")) return CodecFormat::png;
  if (starts_with(head, "GIF87a") || starts_with(head, "GIF89a")) return CodecFormat::gif;
  // Bytes 4 to 7 hold the RIFF size, which differs from file to file, so they are skipped.
  if (starts_with(head, "RIFF") && starts_with(head, "WEBP", 8)) return CodecFormat::webp;
  // Signatures with a zero byte need their length stated, since a plain literal would end at the
  // zero. The TIFF ones would lose a byte, and the ICO one would become empty and match every
  // file.
  if (starts_with(head, std::string_view("II*\0", 4)) ||
      starts_with(head, std::string_view("MM\0*", 4)) ||
      starts_with(head, std::string_view("II+\0", 4)) ||
      starts_with(head, std::string_view("MM\0+", 4))) {
    return CodecFormat::tiff;
  }
  if (starts_with(head, "BM")) return CodecFormat::bmp;
  if (starts_with(head, std::string_view("\0\0\1\0", 4))) return CodecFormat::ico;
  return std::nullopt;
}

CoreError damaged(CodecFormat format) {
  return error_from_message(fmt::format("The {} file is damaged.", codec_label(format)));
}

CoreError too_large_to_decode() {
  return error_from_message(
      "The picture is too large: opening it would need more than 512 MiB of memory.");
}

CoreError unsupported(CodecFormat format) {
  return error_from_message(
      fmt::format("This kind of {} file can't be opened.", codec_label(format)));
}

std::unique_ptr<PictureDecoder> make_decoder(CodecFormat format, std::FILE* file) {
  switch (format) {
    case CodecFormat::jpeg:
      return make_jpeg_decoder(file);
    case CodecFormat::png:
      return make_png_decoder(file);
    case CodecFormat::gif:
      return make_gif_decoder(file);
    case CodecFormat::webp:
      return make_webp_decoder(file);
    case CodecFormat::tiff:
      return make_tiff_decoder(file);
    case CodecFormat::bmp:
      return make_bmp_decoder(file);
    case CodecFormat::ico:
      return make_ico_decoder(file);
  }
  return nullptr;
}

Result<std::vector<uint8_t>> read_rest(std::FILE* file, CodecFormat format, size_t limit) {
  std::vector<uint8_t> bytes;
  try {
    // Grow by doubling; the size of the file is not trusted to be known (memory streams).
    size_t used = 0;
    bytes.resize(64 * 1024);
    for (;;) {
      const size_t got = std::fread(bytes.data() + used, 1, bytes.size() - used, file);
      used += got;
      // A short read means the end or an error, and ferror tells which. A full buffer may have
      // more behind it, so it grows: with a large enough limit, a 150 KiB file goes through 64 and
      // 128 KiB and ends in a buffer of 256.
      if (used < bytes.size()) {
        if (std::ferror(file)) return fail(damaged(format));
        break;
      }
      if (bytes.size() >= limit) return fail(too_large_to_decode());
      bytes.resize(std::min(limit, bytes.size() * 2));
    }
    bytes.resize(used);
    // Doubling can leave nearly half of the buffer unused, and callers that count size() as held
    // memory would miss that part.
    bytes.shrink_to_fit();
  } catch (const std::bad_alloc&) {
    return fail(too_large_to_decode());
  }
  return bytes;
}

bool within_limit(const PictureHeader& header, size_t limit) {
  // A zero here for a picture with two nonzero sides is taken as a size that cannot be expressed,
  // and is refused below.
  const size_t bytes = Picture::byte_size(header.width, header.height, header.layout);
  // Turning upright makes a second picture while the first is still held.
  const bool turned = header.orientation >= 2 && header.orientation <= 8;
  // Capped so that the subtractions below cannot wrap: the tests run left to right, and each
  // difference is formed only once the earlier tests have shown it is not negative. With the 512
  // MiB limit, 8000 × 8000 in rgba8 is 256,000,000 bytes and leaves 280,870,912 for the decoder;
  // if the picture is to be turned, its copy takes as much again and leaves 24,870,912.
  const size_t held = std::min(header.held_bytes, limit);
  return !((bytes == 0 && header.width != 0 && header.height != 0) || bytes > limit ||
           held > limit - bytes || (turned && bytes > limit - bytes - held));
}

double fit_scale(uint32_t width, uint32_t height, uint32_t fit) {
  if (fit >= std::max(width, height)) return 1;
  // The longer side decides: 4000 × 3000 fitted into 1000 gives min(0.25, 0.333), so 0.25 and a
  // picture of 1000 × 750.
  return std::min(double(fit) / width, double(fit) / height);
}

Result<StartedDecoding> start_decoding(std::FILE* file, CodecFormat format, std::string_view name,
                                       size_t limit, std::optional<uint32_t> fit,
                                       const std::stop_token& stop) {
  const std::string shown = name.empty() ? std::string("the picture") : std::string(name);
  auto header_failure = [&](const CoreError& error) {
    return error_from_message(fmt::format("Couldn't read {}: {}", shown, error_text(error)));
  };
  try {
    std::unique_ptr<PictureDecoder> decoder = make_decoder(format, file);
    // Set before read_header, which may already read the whole file into memory and needs the
    // bound for that.
    decoder->limit_memory_to(limit);
    decoder->stop_on(stop);
    Result<PictureHeader> header = decoder->read_header();
    if (!header) return fail(header_failure(header.error()));
    // Kept now because reduce replaces the header, and callers still need the size of the whole
    // picture.
    const uint32_t full_width = header->width, full_height = header->height;
    if (fit) {
      // The scale is the same for both sides, so it is the same whether the picture is turned.
      const double scale = fit_scale(full_width, full_height, *fit);
      if (scale < 1) {
        header = decoder->reduce(*header, scale);
        if (!header) return fail(header_failure(header.error()));
      }
    }
    // Tested after the reduction, so a picture too large at full size can still be opened when a
    // smaller one is enough.
    if (!within_limit(*header, limit)) return fail(header_failure(too_large_to_decode()));
    // Memory left unfilled is only for decoders that write every byte; with others, old memory
    // contents would show up in the picture.
    Result<Picture> picture = decoder->fills_every_byte()
                                  ? Picture::unfilled(header->width, header->height, header->layout)
                                  : Picture::blank(header->width, header->height, header->layout);
    if (!picture) return fail(header_failure(picture.error()));
    return StartedDecoding{std::move(decoder), *header, std::move(*picture), full_width,
                           full_height};
  } catch (const std::bad_alloc&) {
    return fail(too_large_to_decode());
  }
}

Result<StoredPicture> decode_stream_as_stored(std::FILE* file, CodecFormat format,
                                              std::string_view name, size_t limit,
                                              std::optional<uint32_t> fit,
                                              const std::stop_token& stop) {
  Result<StartedDecoding> started = start_decoding(file, format, name, limit, fit, stop);
  if (!started) return fail(std::move(started.error()));
  // Covers allocations made while the pixels are read, which come after start_decoding and its own
  // handler are done.
  try {
    Result<void> pixels = started->decoder->read_pixels(started->picture);
    if (!pixels) return fail(pixels.error());
    return StoredPicture{std::move(started->picture), started->header.orientation,
                         started->full_width, started->full_height};
  } catch (const std::bad_alloc&) {
    return fail(too_large_to_decode());
  }
}

Result<StoredPicture> decode_bytes_as_stored(std::span<const uint8_t> bytes, CodecFormat format,
                                             std::string_view name, const std::stop_token& stop) {
  // The stream is closed on return; the result does not need it, as the picture owns its pixels.
  UniqueFile file = open_memory(bytes);
  if (!file) return fail(too_large_to_decode());
  return decode_stream_as_stored(file.get(), format, name, kDecodeMemoryLimit, std::nullopt, stop);
}

Result<Picture> decode_stream(std::FILE* file, CodecFormat format, std::string_view name,
                              size_t limit) {
  Result<StoredPicture> stored = decode_stream_as_stored(file, format, name, limit);
  if (!stored) return fail(std::move(stored.error()));
  // The turned copy was already counted by within_limit, which is why the orientation is part of
  // the header.
  return orient_picture(std::move(stored->picture), stored->orientation);
}

UniqueFile open_memory(std::span<const uint8_t> bytes) {
  // fmemopen refuses a zero size; an empty stream is a one-byte buffer opened at its end.
  static const uint8_t kNothing[1] = {0};
  if (bytes.empty()) {
    UniqueFile f(fmemopen(const_cast<uint8_t*>(kNothing), 1, "rb"));
    if (f) std::fseek(f.get(), 0, SEEK_END);
    return f;
  }
  // The cast is sound because a stream opened with rb never writes. It reads the caller's bytes in
  // place, so they must outlive it.
  return UniqueFile(fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb"));
}

void unpremultiply8(std::span<uint8_t> pixels, uint32_t channels) {
  // An incomplete pixel at the end is left alone.
  for (size_t i = 0; i + channels <= pixels.size(); i += channels) {
    const uint32_t a = pixels[i + channels - 1];
    // Alpha 0 would divide by zero, and at 255 the colour is already straight.
    if (a == 0 || a == 255) continue;
    for (uint32_t c = 0; c + 1 < channels; ++c) {
      // Adding a / 2 rounds to nearest: colour 50 at alpha 99 gives 12799 / 99, so 129, where
      // plain division gives 128. Colour above its alpha, which valid premultiplied data does not
      // have, is capped: 200 at 100 would give 510.
      pixels[i + c] =
          static_cast<uint8_t>(std::min<uint32_t>(255, (255 * pixels[i + c] + a / 2) / a));
    }
  }
}

}  // namespace tovik::picture_internal
