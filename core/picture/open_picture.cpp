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
#include "core/picture/svg.hpp"

namespace tovik {

namespace {

using picture_internal::CodecFormat;

constexpr size_t kReadBuffer = 8 * 1024;

CoreError unknown_format(std::string_view name) {
  return error_from_message(
      fmt::format("Couldn't read {}: The picture's format isn't one that "
                  "can be read.",
                  name));
}

// Reads up to 16 bytes and goes back to where reading began.
Result<std::vector<uint8_t>> peek_head(std::FILE* file) {
  const long start = std::ftell(file);
  if (start < 0) return fail(CoreError::last_io());
  std::vector<uint8_t> head(16);
  size_t got = 0;
  while (got < head.size()) {
    const size_t n = std::fread(head.data() + got, 1, head.size() - got, file);
    got += n;
    if (n == 0) {
      if (std::ferror(file)) {
        if (errno == EINTR) {
          std::clearerr(file);
          continue;
        }
        return fail(CoreError::last_io());
      }
      break;
    }
  }
  head.resize(got);
  if (std::fseek(file, start, SEEK_SET) != 0) return fail(CoreError::last_io());
  return head;
}

Result<Picture> decode_file(std::FILE* file, std::optional<CodecFormat> format,
                            std::string_view name) {
  Result<std::vector<uint8_t>> head = peek_head(file);
  if (!head) return fail(head.error());
  if (std::optional<CodecFormat> signed_as = picture_internal::codec_of_signature(*head)) {
    format = signed_as;
  }
  if (!format) return fail(unknown_format(name.empty() ? "the picture" : name));
  return picture_internal::decode_stream(file, *format, name);
}

}  // namespace

Result<Picture> decode_picture(const std::filesystem::path& path) {
  // Regular files only: a named pipe would make the codecs wait for a writer forever.
  Result<InputFile> opened = InputFile::open(path);
  picture_internal::UniqueFile file(opened ? ::fdopen(opened->fd(), "rb") : nullptr);
  if (!file) {
    return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  }
  opened->release();  // the stream owns the descriptor now
  std::setvbuf(file.get(), nullptr, _IOFBF, kReadBuffer);
  return decode_file(file.get(), picture_internal::codec_of_extension(path), display_name(path));
}

Result<Picture> decode_picture_bytes(std::span<const uint8_t> bytes) {
  picture_internal::UniqueFile file = picture_internal::open_memory(bytes);
  if (!file) return fail(picture_internal::too_large_to_decode());
  return decode_file(file.get(), std::nullopt, {});
}

Result<Picture> open_picture(const std::filesystem::path& path, const std::stop_token& stop) {
  const std::optional<Format> format = format_of_path(path);
  if (format == Format::heic || format == Format::avif) {
    Result<Picture> decoded = decode_picture(path);
    if (decoded) return decoded;
    return decode_with_platform(path);
  }
  if (format == Format::svg) return render_svg(path, kSvgTarget, stop);
  Result<Picture> decoded = decode_picture(path);
  if (decoded) return decoded;
  Result<Picture> fallback = decode_with_platform(path);
  if (fallback) return fallback;
  return decoded;
}

}  // namespace tovik
