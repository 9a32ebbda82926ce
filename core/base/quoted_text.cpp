#include "core/base/quoted_text.hpp"

#include <cstdint>
#include <cstring>

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace tovik {

namespace {

// Whether any of the eight bytes is a control character, a quote, a backslash, DEL or not
// ASCII: the bytes the escaper must look at one by one. (A byte beside one of those may show as
// one too; such a word goes byte by byte, which is only slower.)
bool needs_care(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHighs = 0x8080808080808080;
  auto has_zero = [](uint64_t v) { return (v - kOnes) & ~v; };
  const uint64_t below_space = (word - kOnes * 0x20) & ~word;
  return ((below_space | word | has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) |
           has_zero(word ^ (kOnes * 0x7f))) &
          kHighs) != 0;
}

// The escape of one character below U+00A0 that `rules` escape, or nothing.
bool append_escape(std::string& out, unsigned char c, QuoteRules rules) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"':
      out += "\\\"";
      return true;
    case '\\':
      out += "\\\\";
      return true;
    case '\n':
      out += "\\n";
      return true;
    case '\r':
      out += "\\r";
      return true;
    case '\t':
      out += "\\t";
      return true;
    default:
      break;
  }
  if (rules != QuoteRules::message) {
    if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20 || (c == 0x7f && rules == QuoteRules::json_ascii)) {
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      return false;
    }
    return true;
  }
  if (c == '\0') {
    out += "\\0";
  } else if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
    out += fmt::format("\\u{{{:x}}}", c);
  } else {
    return false;
  }
  return true;
}

// One \u escape (lower-case hex) for a character of the Basic Multilingual Plane, a surrogate
// pair of them past it.
void append_unicode_escapes(std::string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out += fmt::format("\\u{:04x}\\u{:04x}", 0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
  } else {
    out += fmt::format("\\u{:04x}", static_cast<uint32_t>(c));
  }
}

}  // namespace

bool append_quoted(std::string& out, std::string_view text, QuoteRules rules) {
  out += '"';
  bool checked = false;
  size_t plain = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (!needs_care(word)) {
        i += 8;
        continue;
      }
    }
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Everything before is ASCII, so the rest decides.
      if (!checked && !is_valid_utf8(text.substr(i))) return false;
      checked = true;
      if (rules == QuoteRules::json_ascii) {
        out.append(text.substr(plain, i - plain));
        const Utf8Char ch = decode_utf8_char(text.substr(i));
        append_unicode_escapes(out, ch.value);
        plain = i += ch.length;
        continue;
      }
      // U+0080 to U+009F, the second block of control characters, for a message.
      if (rules == QuoteRules::message && c == 0xc2 && i + 1 < text.size() &&
          static_cast<unsigned char>(text[i + 1]) < 0xa0) {
        out.append(text.substr(plain, i - plain));
        append_escape(out, static_cast<unsigned char>(text[i + 1]), rules);
        plain = i += 2;
        continue;
      }
      ++i;
      continue;
    }
    std::string escaped;
    if (!append_escape(escaped, c, rules)) {
      ++i;
      continue;
    }
    out.append(text.substr(plain, i - plain));
    out += escaped;
    plain = ++i;
  }
  out.append(text.substr(plain));
  out += '"';
  return true;
}

std::string quoted_text(std::string_view raw) {
  std::string out;
  if (is_valid_utf8(raw)) {
    append_quoted(out, raw, QuoteRules::message);
  } else {
    append_quoted(out, lossy_utf8(raw), QuoteRules::message);
  }
  return out;
}

}  // namespace tovik
