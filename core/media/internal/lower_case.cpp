#include "core/media/internal/lower_case.hpp"

#include <vector>

#include <locale.h>
#include <wctype.h>

#include "core/base/utf8.hpp"

namespace tovik::media_internal {

namespace {

// The C library's Unicode tables, through a locale object of our own so that nothing depends on
// (or changes) the process's locale. Null where the system has no C.UTF-8 locale; then only
// ASCII letters are lowered.
locale_t unicode_locale() {
  static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  return locale;
}

char32_t simple_lower(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  locale_t locale = unicode_locale();
  if (!locale) return c;
  return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
}

bool is_letter(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  locale_t locale = unicode_locale();
  return locale && iswalpha_l(static_cast<wint_t>(c), locale);
}

// The characters of `text`, each ill-formed subpart as one U+FFFD.
std::vector<char32_t> decode(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  while (!text.empty()) {
    Utf8Char c = decode_utf8_char(text);
    out.push_back(c.value);
    text.remove_prefix(c.length);
  }
  return out;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  std::vector<char32_t> chars = decode(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < chars.size(); ++i) {
    char32_t c = chars[i];
    if (c == 0x130) {  // capital I with dot above: "i" and a combining dot above
      append_utf8(out, 'i');
      append_utf8(out, 0x307);
    } else if (c == 0x3A3) {  // capital sigma: final form after a letter and before none
      bool after_letter = i > 0 && is_letter(chars[i - 1]);
      bool before_letter = i + 1 < chars.size() && is_letter(chars[i + 1]);
      append_utf8(out, after_letter && !before_letter ? 0x3C2 : 0x3C3);
    } else {
      append_utf8(out, simple_lower(c));
    }
  }
  return out;
}

}  // namespace tovik::media_internal
