#include "core/picture/picture_conversion.hpp"

#include <cstdio>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/base/input_file.hpp"
#include "core/base/loaded_library.hpp"
#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/direct_conversion.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"
#include "core/picture/text_recognition.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// Previews of photographs stay small as JPEG; this quality keeps them sharp on screen.
constexpr uint8_t kPreviewQuality = 86;

Result<std::filesystem::path> write_text(const std::filesystem::path& source,
                                         const std::filesystem::path& output,
                                         const TaskContext& context) {
  Result<std::string> text = read_text_from_picture(source, context);
  if (!text) return fail(std::move(text.error()));
  if (is_blank(*text)) {
    return fail(error_from_message(fmt::format("No text was found in {}.", display_name(source))));
  }
  text->push_back('\n');
  return write_new_file(output, *text);
}

// The widest picture libwebp writes.
constexpr uint32_t kWidestWebp = 16383;

// The stored header of the picture at `path` as the codecs read it, the signature deciding the
// codec; nothing when they do not read it (the opening then says why).
std::optional<picture_internal::PictureHeader> stored_header(const std::filesystem::path& path) {
  Result<InputFile> opened = InputFile::open(path);
  if (!opened) return std::nullopt;
  picture_internal::UniqueFile file(::fdopen(opened->fd(), "rb"));
  if (!file) return std::nullopt;
  opened->release();
  uint8_t head[16];
  const size_t got = std::fread(head, 1, sizeof head, file.get());
  const std::optional<picture_internal::CodecFormat> format =
      picture_internal::codec_of_signature({head, got});
  if (!format || std::fseek(file.get(), 0, SEEK_SET) != 0) return std::nullopt;
  try {
    Result<picture_internal::PictureHeader> header =
        picture_internal::make_decoder(*format, file.get())->read_header();
    if (!header) return std::nullopt;
    return *header;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// What a conversion to `target` holds at its peak beside the file's bytes: the decoded picture
// (and its upright copy while it is turned), the copy in the layout the encoder takes, and the
// encoder's own planes.
double conversion_bytes(const picture_internal::PictureHeader& header, Format target) {
  const double pixels = static_cast<double>(header.width) * static_cast<double>(header.height);
  const double stored = pixels * channel_count(header.layout) * channel_bytes(header.layout);
  double peak = stored + static_cast<double>(header.held_bytes);
  if (header.orientation != 1) peak += stored;
  const bool alpha = has_alpha(header.layout);
  auto copy_unless = [&](PixelLayout wanted) {
    return header.layout == wanted ? 0.0 : pixels * channel_count(wanted);
  };
  switch (target) {
    case Format::jpg:
      return peak + (header.layout == PixelLayout::gray8 ? 0 : copy_unless(PixelLayout::rgb8));
    case Format::webp:
    case Format::avif:
    case Format::heic:
      // YUV planes at half resolution for colour, and a full one for alpha.
      return peak + copy_unless(alpha ? PixelLayout::rgba8 : PixelLayout::rgb8) +
             pixels * (alpha ? 2.5 : 1.5);
    case Format::bmp:
      return peak + copy_unless(PixelLayout::rgb8);
    case Format::gif:
      // The colour indexes besides the rgba8 copy.
      return peak + copy_unless(PixelLayout::rgba8) + pixels;
    case Format::ico:
      return peak + copy_unless(PixelLayout::rgba8);
    default:
      return peak;
  }
}

// Refuses, before anything is decoded, a picture the target cannot hold or whose conversion
// would pass the memory bound of a decoding; a picture whose header the codecs cannot read
// is left for the opening to judge.
Result<void> check_fits(const std::filesystem::path& source, Format target) {
  const std::optional<picture_internal::PictureHeader> header = stored_header(source);
  if (!header) return {};
  const bool turned = header->orientation >= 5 && header->orientation <= 8;
  const uint32_t w = turned ? header->height : header->width;
  const uint32_t h = turned ? header->width : header->height;
  if (target == Format::webp && (w > kWidestWebp || h > kWidestWebp)) {
    return fail(error_from_message(
        fmt::format("{} is too large for WebP, which holds at most 16,383 pixels a side.",
                    display_name(source))));
  }
  if (conversion_bytes(*header, target) >
      static_cast<double>(picture_internal::kDecodeMemoryLimit)) {
    return fail(error_from_message(
        fmt::format("{} is too large to convert: it would need more than 512 MiB of memory.",
                    display_name(source))));
  }
  return {};
}

}  // namespace

Result<std::filesystem::path> convert_picture(const std::filesystem::path& source, Format target,
                                              const std::filesystem::path& output,
                                              const TaskContext& context) {
  if (context.cancelled()) return fail(CoreError::cancelled());
  if (target == Format::txt) return write_text(source, output, context);
  if (Result<void> fits = check_fits(source, target); !fits) return fail(std::move(fits).error());
  if (std::optional<Result<std::filesystem::path>> done = picture_internal::convert_directly(
          source, target, output, context.settings(), context.token())) {
    return std::move(*done);
  }
  if (context.cancelled()) return fail(CoreError::cancelled());
  Result<Picture> picture = open_picture(source, context.token());
  if (!picture) return fail(std::move(picture.error()));
  return save_picture(*picture, output, target, context.settings());
}

namespace {

// OpenSSL's libcrypto, for its Base64, is opened on the first data URL rather than linked: most
// processes never make one, and mapping it is a good part of a short process's start.
struct Base64Library {
  decltype(&::EVP_EncodeBlock) EVP_EncodeBlock = nullptr;
};

Result<const Base64Library*> base64_library() {
  static constexpr const char* kSonames[] = {"libcrypto.so.3"};
  // Made by the first caller while any others wait.
  static const BoundLibrary<Base64Library> load = bind_library<Base64Library>(
      kSonames, "Base64 (OpenSSL's libcrypto)", [](LoadedLibraries& opened, Base64Library& f) {
        opened.bind(f.EVP_EncodeBlock, "EVP_EncodeBlock");
      });
  return load.ready();
}

}  // namespace

Result<std::string> data_url(std::string_view media_type, std::span<const uint8_t> bytes) {
  Result<const Base64Library*> crypto = base64_library();
  if (!crypto) return fail(std::move(crypto).error());
  // EVP_EncodeBlock writes 4 characters for every 3 bytes (padded) and a closing NUL; it takes an
  // int length, so larger inputs go in pieces of a multiple of 3 bytes.
  constexpr size_t kPiece = size_t{3} << 28;
  std::string out = fmt::format("data:{};base64,", media_type);
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + 1);
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kPiece);
    const size_t start = out.size();
    out.resize(start + (take + 2) / 3 * 4 + 1);
    const int written = (*crypto)->EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(out.data() + start), bytes.data(), static_cast<int>(take));
    out.resize(start + static_cast<size_t>(written));
    bytes = bytes.subspan(take);
  }
  return out;
}

Result<std::string> picture_data_url(const Picture& picture) {
  try {
    const bool alpha = picture.has_alpha();
    Result<std::vector<uint8_t>> bytes =
        alpha ? picture_internal::fast_png_bytes(picture) : encode_jpeg(picture, kPreviewQuality);
    if (!bytes) return fail(bytes.error());
    return data_url(alpha ? "image/png" : "image/jpeg", *bytes);
  } catch (const std::bad_alloc&) {
    return fail(CoreError::message("There isn't enough memory to show the picture."));
  }
}

}  // namespace tovik
