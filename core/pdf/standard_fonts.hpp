// The five standard PDF fonts that generated documents use, and how wide their text is.
//
// Generated PDFs never embed a font: they name Helvetica in four styles and Courier, which every
// PDF reader has, and draw WinAnsi bytes (see winansi.hpp) with them. Widths of the printable
// ASCII bytes (32 to 126) come from the fonts' published metrics, and every Courier glyph is 600
// wide; the other Helvetica bytes take one typical width per style, so text can be measured and
// broken into lines without any font file. All functions are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tovik {

// Numbered as the layout stores them: 2 for italic plus 1 for bold, and 4 for Courier.
enum class StandardFont : uint8_t {
  helvetica = 0,
  helvetica_bold = 1,
  helvetica_oblique = 2,
  helvetica_bold_oblique = 3,
  courier = 4,
};

// "F1" to "F5": the name under which a page's resources hold the font.
std::string_view font_resource_name(StandardFont font);
// "Helvetica", "Helvetica-Bold", "Helvetica-Oblique", "Helvetica-BoldOblique", "Courier".
std::string_view font_base_name(StandardFont font);

// The advance width of one WinAnsi byte, in thousandths of the font size: the published width for
// bytes 32 to 126 and for Courier; 556 (Helvetica, Helvetica-Oblique) or 580 (the bold styles)
// for any other byte, an estimate rather than the glyph's own width.
uint32_t glyph_width(StandardFont font, uint8_t byte);

// The summed glyph widths of WinAnsi bytes, in thousandths of the font size.
uint64_t text_units(StandardFont font, std::string_view bytes);
// Thousandths of the font size as points at that size: units × size / 1000.
double units_to_points(uint64_t units, double size);
// The width in points of WinAnsi bytes at a font size.
double text_width(StandardFont font, std::string_view bytes, double size);

}  // namespace tovik
