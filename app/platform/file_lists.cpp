/*
 * Turns a list of files into the forms other programs take: two texts of percent-encoded URIs and
 * one binary block of UTF-16 names. Both texts get their URIs from file_uri, which makes paths
 * absolute; the block writes each path as given.
 */
#include "app/platform/file_lists.hpp"

#include <string_view>

#include "core/base/utf8.hpp"

namespace tovik {
namespace {

// The slash is kept as it is, so that the path's separators survive in the URI.
bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~' || c == '/';
}

void put_u16(std::vector<uint8_t>& out, uint32_t unit) {
  out.push_back(static_cast<uint8_t>(unit & 0xFF));
  out.push_back(static_cast<uint8_t>((unit >> 8) & 0xFF));
}

void put_u32(std::vector<uint8_t>& out, uint32_t value) {
  put_u16(out, value & 0xFFFF);
  put_u16(out, value >> 16);
}

}  // namespace

std::string file_uri(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  const std::filesystem::path absolute = std::filesystem::absolute(path).lexically_normal();
  // Bytes are taken unsigned, so one above 0x7F still gives table indexes from 0 to 15: "é", bytes
  // C3 A9, becomes "%C3%A9".
  for (unsigned char c : absolute.native()) {
    if (unreserved(c)) {
      uri.push_back(static_cast<char>(c));
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

std::string uri_list_text(const std::vector<std::filesystem::path>& files) {
  std::string text;
  for (const auto& file : files) {
    text += file_uri(file);
    text += "\r\n";
  }
  return text;
}

// Newlines stand between the lines only, with none after the last, unlike the URI list.
std::string gnome_copied_files_text(const std::vector<std::filesystem::path>& files) {
  std::string text = "copy";
  for (const auto& file : files) {
    text += '\n';
    text += file_uri(file);
  }
  return text;
}

std::vector<uint8_t> file_drop_block(const std::vector<std::filesystem::path>& files) {
  std::vector<uint8_t> block;
  // Five values of four bytes make 20 bytes, which is also the first value; the names start right
  // after them.
  for (uint32_t value : {20u, 0u, 0u, 0u, 1u})
    put_u32(block, value);
  for (const auto& file : files) {
    std::string_view rest = file.native();
    while (!rest.empty()) {
      const Utf8Char c = decode_utf8_char(rest);
      rest.remove_prefix(c.length);
      // A character past 16 bits becomes a surrogate pair: U+1F600 leaves 0xF600, giving 0xD83D
      // and 0xDE00.
      if (c.value >= 0x10000) {
        const uint32_t v = c.value - 0x10000;
        put_u16(block, 0xD800 + (v >> 10));
        put_u16(block, 0xDC00 + (v & 0x3FF));
      } else {
        put_u16(block, c.value);
      }
    }
    put_u16(block, 0);
  }
  // A second zero after the last name's own ends the list.
  put_u16(block, 0);
  return block;
}

}  // namespace tovik
