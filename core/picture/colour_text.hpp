// Colour texts: how the collage and background tools read the colour a request names.
//
// Pure functions, safe on any thread.
#pragma once

#include <string_view>

#include "core/picture/rgba.hpp"

namespace tovik {

// True exactly when the text is the word "transparent" in any ASCII case, with nothing around
// it (not even white space).
bool is_transparent(std::string_view text);

// The colour of a hexadecimal text: white space trimmed from both ends, then every leading "#".
// Six bytes left are red, green and blue pairs (alpha 255); eight are red, green, blue and alpha.
// A pair is read as hexadecimal in either case, and "+" with one digit reads as that digit; any
// other pair reads as 255. Any other length gives opaque white. Never fails.
Rgba parse_rgba_color(std::string_view text);

// The background a collage or backdrop paints: transparent black for the word "transparent",
// else parse_rgba_color of the text.
Rgba background_color(std::string_view text);

}  // namespace tovik
