// Stepping through UTF-8 text one character at a time, for the document readers and writers.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tovik::document_internal {

struct Utf8Char {
  // The character, or U+FFFD when the bytes are not a valid sequence.
  char32_t value = 0xFFFD;
  // The bytes taken: the whole sequence, or the maximal ill-formed subpart (at least 1).
  size_t length = 1;
};

// The character at the start of `text`, which must not be empty.
inline Utf8Char decode_utf8_char(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<uint8_t>(text[i]); };
  uint8_t b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t value;
  uint8_t low = 0x80, high = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return {};
  }
  for (size_t i = 1; i <= need; ++i) {
    if (i >= text.size()) return {0xFFFD, i};
    uint8_t b = byte(i);
    if (b < low || b > high) return {0xFFFD, i};
    low = 0x80;
    high = 0xBF;
    value = value << 6 | (b & 0x3F);
  }
  return {value, need + 1};
}

}  // namespace tovik::document_internal
