/*
 * Turns UTF-8 bytes into characters and back. The decoder reads one sequence from the front of a
 * view and reports how many bytes it took, valid or not. The validity check and the lossy copy
 * loop over it, dropping that length each time, and they end because it is at least 1. The encoder
 * is independent of the decoder.
 */
#include "core/base/utf8.hpp"

#include <cstdint>

namespace tovik {

Utf8Char decode_utf8_char(std::string_view text) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  const uint8_t lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};
  size_t need = 0;
  char32_t value = 0;
  // The second byte's range shuts out overlong forms, surrogates and values past U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  // C0 and C1 could only begin overlong forms of characters below 0x80, so the two-byte leads
  // start at C2.
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, value = lead & 0x0F;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, value = lead & 0x07;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    return {};
  }
  for (size_t k = 1; k <= need; ++k) {
    bool ok = k < text.size() && byte(k) >= (k == 1 ? lo : 0x80) && byte(k) <= (k == 1 ? hi : 0xBF);
    // Here k is the count of bytes accepted so far, the lead included: E2 82 followed by z stops
    // at k = 2, which leaves z for the next call.
    if (!ok) return {kReplacementCharacter, k, false};
    value = value << 6 | (byte(k) & 0x3F);
  }
  return {value, need + 1, true};
}

void append_utf8(std::string& out, char32_t c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacementCharacter;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // For example 0x20AC gives E2 82 AC: its top 4 bits, then 6, then 6.
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    Utf8Char c = decode_utf8_char(bytes);
    if (!c.valid) return false;
    bytes.remove_prefix(c.length);
  }
  return true;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    Utf8Char c = decode_utf8_char(bytes);
    if (c.valid) {
      out.append(bytes.substr(0, c.length));
    } else {
      out.append("\xEF\xBF\xBD");
    }
    bytes.remove_prefix(c.length);
  }
  return out;
}

}  // namespace tovik
