#include "core/picture/picture_conversion.hpp"

#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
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

Result<void> write_text(const std::filesystem::path& source, const std::filesystem::path& output,
                        const TaskContext& context) {
  Result<std::string> text = read_text_from_picture(source, context);
  if (!text) return fail(std::move(text.error()));
  if (is_blank(*text)) {
    return fail(error_from_message(fmt::format("No text was found in {}.", display_name(source))));
  }
  text->push_back('\n');
  return write_new_file(output, *text);
}

}  // namespace

Result<void> convert_picture(const std::filesystem::path& source, Format target,
                             const std::filesystem::path& output, const TaskContext& context) {
  if (context.cancelled()) return fail(CoreError::cancelled());
  if (target == Format::txt) return write_text(source, output, context);
  if (std::optional<Result<void>> done =
          picture_internal::convert_directly(source, target, output, context.settings())) {
    return std::move(*done);
  }
  Result<Picture> picture = open_picture(source);
  if (!picture) return fail(std::move(picture.error()));
  return save_picture(*picture, output, target, context.settings());
}

std::string data_url(std::string_view media_type, std::span<const uint8_t> bytes) {
  // EVP_EncodeBlock writes 4 characters for every 3 bytes (padded) and a closing NUL; it takes an
  // int length, so larger inputs go in pieces of a multiple of 3 bytes.
  constexpr size_t kPiece = size_t{3} << 28;
  std::string out = fmt::format("data:{};base64,", media_type);
  out.reserve(out.size() + (bytes.size() + 2) / 3 * 4 + 1);
  while (!bytes.empty()) {
    const size_t take = std::min(bytes.size(), kPiece);
    const size_t start = out.size();
    out.resize(start + (take + 2) / 3 * 4 + 1);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                                        bytes.data(), static_cast<int>(take));
    out.resize(start + static_cast<size_t>(written));
    bytes = bytes.subspan(take);
  }
  return out;
}

std::string picture_data_url(const Picture& picture) {
  try {
    const bool alpha = picture.has_alpha();
    Result<std::vector<uint8_t>> bytes =
        alpha ? picture_internal::fast_png_bytes(picture) : encode_jpeg(picture, kPreviewQuality);
    if (!bytes) return error_text(bytes.error());
    return data_url(alpha ? "image/png" : "image/jpeg", *bytes);
  } catch (const std::bad_alloc&) {
    return "There isn't enough memory to show the picture.";
  }
}

}  // namespace tovik
