#include "core/pdf/internal/code_points.hpp"

#include <array>

#include "core/base/utf8.hpp"

namespace tovik::pdf_internal {

namespace {

// Bytes 0x80 to 0x9F of windows-1252 as the WHATWG Encoding Standard indexes them. The five
// bytes the code page leaves unassigned hold the C1 controls of the same value, so those five
// controls keep their byte while the other C1 controls have none.
constexpr std::array<char32_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 0x80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 0x90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 0x98
};

}  // namespace

char32_t take_code_point(std::string_view& rest) {
  Utf8Char c = decode_utf8_char(rest);
  // PDF text has always given one replacement per stray byte, so an ill-formed subpart is
  // taken one byte at a time.
  rest.remove_prefix(c.valid ? c.length : 1);
  return c.value;
}

std::optional<uint8_t> winansi_byte(char32_t c) {
  if (c == U'\r' || c == U'\n') return std::nullopt;
  if (c == U'\t') return 0x20;
  if (c <= 0x7F || (c >= 0xA0 && c <= 0xFF)) return static_cast<uint8_t>(c);
  for (size_t i = 0; i < kHighTable.size(); ++i) {
    if (kHighTable[i] == c) return static_cast<uint8_t>(0x80 + i);
  }
  if (c == 0x2009 || c == 0x202F) return 0x20;
  if (c == 0x2212) return 0x2D;
  return 0x3F;
}

}  // namespace tovik::pdf_internal
