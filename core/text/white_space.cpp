#include "core/text/white_space.hpp"

#include <cstdint>

#include "core/base/utf8.hpp"

namespace tovik {

namespace {

// The length of the white-space character at `pos`, or 0 when there is none.
size_t space_length_at(std::string_view s, size_t pos) {
  Utf8Char c = decode_utf8_char(s.substr(pos));
  return c.valid && is_white_space(c.value) ? c.length : 0;
}

// Length of the white-space character that ends `s`, or 0.
size_t space_length_before_end(std::string_view s) {
  // Every White_Space character is at most three bytes in UTF-8.
  for (size_t len = 1; len <= 3 && len <= s.size(); ++len) {
    size_t pos = s.size() - len;
    if (space_length_at(s, pos) == len) return len;
    // Only continuation bytes may stand between the lead byte and the end.
    if ((static_cast<uint8_t>(s[pos]) & 0xC0) != 0x80) break;
  }
  return 0;
}

}  // namespace

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_white_space_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t len = space_length_at(text, pos);
    if (len == 0) break;
    pos += len;
  }
  return text.substr(pos);
}

std::string_view trim_white_space_end(std::string_view text) {
  while (!text.empty()) {
    size_t len = space_length_before_end(text);
    if (len == 0) break;
    text.remove_suffix(len);
  }
  return text;
}

std::string_view trim_white_space(std::string_view text) {
  return trim_white_space_end(trim_white_space_start(text));
}

std::string_view first_word(std::string_view text) {
  text = trim_white_space_start(text);
  size_t pos = 0;
  while (pos < text.size() && space_length_at(text, pos) == 0)
    ++pos;
  return text.substr(0, pos);
}

bool is_blank(std::string_view text) {
  return trim_white_space_start(text).empty();
}

}  // namespace tovik
