/*
 * Measures and names the five fonts by plain lookup. A width starts as one glyph_width call per
 * byte, text_units adds the results up as whole thousandths, and units_to_points scales the
 * finished sum to a font size. Nothing here changes after start-up, so the calls need no set
 * order.
 */
#include "core/pdf/standard_fonts.hpp"

#include <array>

namespace tovik {

namespace {

// Advance widths, in thousandths of the font size, of the glyphs that WinAnsiEncoding puts at
// bytes 32 to 126, from Adobe's core-font metrics (AFM) of Helvetica and Helvetica-Bold. The
// oblique styles share the upright widths; Courier is 600 throughout.
constexpr std::array<uint16_t, 95> kHelvetica = {
    278, 278, 355, 556, 556, 889, 667, 191, 333,  333, 389, 584,  // 32
    278, 333, 278, 278, 556, 556, 556, 556, 556,  556, 556, 556,  // 44
    556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722,  // 56
    722, 667, 611, 778, 722, 278, 500, 667, 556,  833, 722, 778,  // 68
    667, 778, 722, 667, 611, 722, 667, 944, 667,  667, 611, 278,  // 80
    278, 278, 469, 556, 333, 556, 556, 500, 556,  556, 278, 556,  // 92
    556, 222, 222, 500, 222, 833, 556, 556, 556,  556, 333, 500,  // 104
    278, 556, 500, 722, 500, 500, 500, 334, 260,  334, 584,       // 116
};

// Indexed by byte minus 32, like the table above; the number ending each row is the byte of its
// first entry. 'i' is byte 105, the second entry of row 104, so it is 278 here against 222 in
// kHelvetica.
constexpr std::array<uint16_t, 95> kHelveticaBold = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584,  // 32
    278, 333, 278, 278, 556, 556, 556, 556, 556, 556, 556, 556,  // 44
    556, 556, 333, 333, 584, 584, 584, 611, 975, 722, 722, 722,  // 56
    722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,  // 68
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333,  // 80
    278, 333, 584, 556, 333, 556, 611, 556, 611, 556, 333, 611,  // 92
    611, 278, 278, 556, 278, 889, 611, 611, 611, 611, 389, 556,  // 104
    333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,       // 116
};

}  // namespace

std::string_view font_resource_name(StandardFont font) {
  switch (font) {
    case StandardFont::helvetica:
      return "F1";
    case StandardFont::helvetica_bold:
      return "F2";
    case StandardFont::helvetica_oblique:
      return "F3";
    case StandardFont::helvetica_bold_oblique:
      return "F4";
    case StandardFont::courier:
      return "F5";
  }
  // Reached only by a value outside the enumerators, such as 5 cast to StandardFont, which then
  // shares the name of plain Helvetica.
  return "F1";
}

std::string_view font_base_name(StandardFont font) {
  switch (font) {
    case StandardFont::helvetica:
      return "Helvetica";
    case StandardFont::helvetica_bold:
      return "Helvetica-Bold";
    case StandardFont::helvetica_oblique:
      return "Helvetica-Oblique";
    case StandardFont::helvetica_bold_oblique:
      return "Helvetica-BoldOblique";
    case StandardFont::courier:
      return "Courier";
  }
  return "Helvetica";
}

uint32_t glyph_width(StandardFont font, uint8_t byte) {
  // Guards the array index: byte 32 maps to entry 0 and 126 to entry 94, the last, while 127 would
  // read past the end.
  const bool table = byte >= 32 && byte <= 126;
  switch (font) {
    case StandardFont::helvetica:
    case StandardFont::helvetica_oblique:
      return table ? kHelvetica[byte - 32] : 556;
    case StandardFont::helvetica_bold:
    case StandardFont::helvetica_bold_oblique:
      return table ? kHelveticaBold[byte - 32] : 580;
    case StandardFont::courier:
      return 600;
  }
  return 600;
}

uint64_t text_units(StandardFont font, std::string_view bytes) {
  // An integer sum stays exact, with no rounding building up from glyph to glyph. Each byte counts
  // alone, so kerning plays no part, and empty text gives 0.
  uint64_t units = 0;
  for (char b : bytes)
    units += glyph_width(font, static_cast<uint8_t>(b));
  return units;
}

double units_to_points(uint64_t units, double size) {
  // "AV" in Helvetica is 667 + 667 = 1334 units, so at size 12 it measures 1334 × 12 / 1000 =
  // 16.008 points.
  return static_cast<double>(units) * size / 1000.0;
}

double text_width(StandardFont font, std::string_view bytes, double size) {
  return units_to_points(text_units(font, bytes), size);
}

}  // namespace tovik
