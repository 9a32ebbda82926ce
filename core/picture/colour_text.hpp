// Colour texts: how the collage and background tools read the colour a request names.
//
// A colour is an rgba8 pixel packed in a uint32_t: red in bits 0–7, green 8–15, blue 16–23 and
// alpha 24–31. Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik {

// Packs an rgba8 pixel.
constexpr uint32_t pack_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return uint32_t{r} | uint32_t{g} << 8 | uint32_t{b} << 16 | uint32_t{a} << 24;
}

// True exactly when the text is the word "transparent" in any ASCII case, with nothing around
// it (not even white space).
bool is_transparent(std::string_view text);

// The colour of a hexadecimal text: white space trimmed from both ends, then every leading "#".
// Six bytes left are red, green and blue pairs (alpha 255); eight are red, green, blue and alpha.
// A pair is read as hexadecimal in either case, and "+" with one digit reads as that digit; any
// other pair reads as 255. Any other length gives opaque white. Never fails.
uint32_t parse_rgba_color(std::string_view text);

// The background a collage or backdrop paints: transparent black (0) for the word
// "transparent", else parse_rgba_color of the text.
uint32_t background_color(std::string_view text);

}  // namespace tovik
