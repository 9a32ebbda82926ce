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
  if (rules == QuoteRules::json) {
    if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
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
