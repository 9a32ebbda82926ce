#include "core/text/text_file.hpp"

#include <new>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <fmt/core.h>

#include "core/base/input_file.hpp"
#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/text/utf16.hpp"

namespace tovik {

namespace {

// Far more than any text document or caption file, and little enough that a file mistaken for one
// (a disk image named .txt) is refused rather than read into memory.
constexpr uint64_t kLargestTextFile = uint64_t{256} << 20;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::string decode_utf16(std::string_view bytes, bool big_endian) {
  std::u16string units(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    auto first = static_cast<uint8_t>(bytes[2 * i]);
    auto second = static_cast<uint8_t>(bytes[2 * i + 1]);
    units[i] = big_endian ? static_cast<char16_t>(first << 8 | second)
                          : static_cast<char16_t>(second << 8 | first);
  }
  return utf16_to_utf8(units);
}

}  // namespace

std::string decode_text(std::string_view bytes) {
  if (bytes.size() >= 2) {
    if (bytes[0] == '\xFF' && bytes[1] == '\xFE') return decode_utf16(bytes.substr(2), false);
    if (bytes[0] == '\xFE' && bytes[1] == '\xFF') return decode_utf16(bytes.substr(2), true);
  }
  std::string text = lossy_utf8(bytes);
  if (text.starts_with(kByteOrderMark)) text.erase(0, kByteOrderMark.size());
  return text;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  auto cannot_read = [&] {
    return fail(error_from_message(fmt::format("Couldn't read {}.", display_name(path))));
  };
  Result<std::string> bytes = read_whole_file(path, kLargestTextFile);
  if (!bytes) return cannot_read();
  try {
    // Most text is valid UTF-8 already: it is taken as read, with no second copy in memory.
    const bool utf16 = bytes->starts_with("\xFF\xFE") || bytes->starts_with("\xFE\xFF");
    if (!utf16 && is_valid_utf8(*bytes)) {
      if (bytes->starts_with(kByteOrderMark)) bytes->erase(0, kByteOrderMark.size());
      return std::move(*bytes);
    }
    return decode_text(*bytes);
  } catch (const std::bad_alloc&) {
    return cannot_read();
  } catch (const std::length_error&) {
    return cannot_read();
  }
}

Result<std::filesystem::path> write_text_file(const std::filesystem::path& path,
                                              std::string_view text) {
  return write_new_file(path, text);
}

}  // namespace tovik
