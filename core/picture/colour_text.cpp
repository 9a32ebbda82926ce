/*
 * Reads colour texts without an error path: background_color tries the transparent word on the
 * untouched text, then parse_rgba_color trims it and hands two bytes at a time to pair, which
 * falls back to 255.
 */
#include "core/picture/colour_text.hpp"

namespace tovik {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs at least two bytes; parse_rgba_color ensures that by checking the length before it cuts
// the pairs.
uint8_t pair(std::string_view two) {
  const int hi = hex_digit(two[0]), lo = hex_digit(two[1]);
  // Must come before the test of hi, because "+" is no digit and gives hi = -1; "+f" yields 15.
  if (two[0] == '+' && lo >= 0) return static_cast<uint8_t>(lo);
  if (hi < 0 || lo < 0) return 255;
  return static_cast<uint8_t>(hi * 16 + lo);
}

}  // namespace

bool is_transparent(std::string_view text) {
  constexpr std::string_view kWord = "transparent";
  if (text.size() != kWord.size()) return false;
  for (size_t i = 0; i < kWord.size(); ++i) {
    const char c = text[i];
    // Folds ASCII letters by hand, so the locale has no say.
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != kWord[i]) return false;
  }
  return true;
}

Rgba parse_rgba_color(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  while (!text.empty() && text.front() == '#')
    text.remove_prefix(1);
  if (text.size() != 6 && text.size() != 8) return kWhite;
  const uint8_t alpha = text.size() == 8 ? pair(text.substr(6, 2)) : 255;
  return {pair(text.substr(0, 2)), pair(text.substr(2, 2)), pair(text.substr(4, 2)), alpha};
}

Rgba background_color(std::string_view text) {
  return is_transparent(text) ? kTransparent : parse_rgba_color(text);
}

}  // namespace tovik
