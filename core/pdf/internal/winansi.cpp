/*
 * Turns UTF-8 into WinAnsi bytes and those into the body of a PDF literal string, one character at
 * a time through a shared cursor.
 */
#include "core/pdf/internal/winansi.hpp"

#include "core/pdf/internal/code_points.hpp"

namespace tovik {

std::optional<uint8_t> next_winansi_byte(std::string_view& rest) {
  while (!rest.empty()) {
    // No byte means a line break, so the loop goes on to the next character.
    if (auto byte = pdf_internal::winansi_byte(pdf_internal::take_code_point(rest))) return byte;
  }
  return std::nullopt;
}

std::string winansi_bytes(std::string_view text) {
  std::string bytes;
  // Enough for any text, as a character takes at least one byte of UTF-8 and gives at most one.
  bytes.reserve(text.size());
  while (auto byte = next_winansi_byte(text))
    bytes.push_back(static_cast<char>(*byte));
  return bytes;
}

std::string escape_pdf_literal(std::string_view bytes) {
  std::string body;
  body.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    if (b == '(' || b == ')' || b == '\\') {
      body.push_back('\\');
      body.push_back(ch);
    } else if (b >= 0x20 && b <= 0x7E) {
      body.push_back(ch);
    } else {
      // Always three digits, so a digit that follows is not read as part of the escape: 0xE9 gives
      // \351.
      body.push_back('\\');
      body.push_back(static_cast<char>('0' + (b >> 6)));
      body.push_back(static_cast<char>('0' + ((b >> 3) & 7)));
      body.push_back(static_cast<char>('0' + (b & 7)));
    }
  }
  return body;
}

std::string pdf_literal(std::string_view text) {
  return escape_pdf_literal(winansi_bytes(text));
}

}  // namespace tovik
