/*
 * Walks the units once, joins a high surrogate with a low one right after it, and leaves the
 * encoding to append_utf8.
 */
#include "core/text/utf16.hpp"

#include "core/base/utf8.hpp"

namespace tovik {

namespace {

bool is_high_surrogate(char16_t u) {
  return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low_surrogate(char16_t u) {
  return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view units) {
  std::string out;
  out.reserve(units.size() + units.size() / 2);
  for (size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    if (is_high_surrogate(u) && i + 1 < units.size() && is_low_surrogate(units[i + 1])) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      char32_t c = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{units[i + 1]} - 0xDC00);
      append_utf8(out, c);
      ++i;
    } else {
      // An unpaired surrogate comes out as U+FFFD through append_utf8.
      append_utf8(out, u);
    }
  }
  return out;
}

}  // namespace tovik
