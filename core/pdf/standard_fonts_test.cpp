/*
 * Checks the width lookup byte by byte, inside and outside the tables, then the sum and scaling
 * built on it, and last the names written for the fonts. The expected widths are spelled out here
 * rather than taken from the tables, so a mistyped or shifted entry shows up as a mismatch.
 */
#include "core/pdf/standard_fonts.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(StandardFontsTest, TellingWidths) {
  // Space and '~' are the first and last table entries, so they catch a shift at either end. Most
  // of the others differ between the weights, which shows a style reading the wrong table.
  struct {
    char byte;
    uint32_t helvetica, bold;
  } cases[] = {
      {' ', 278, 278}, {'!', 278, 333}, {'\'', 191, 238}, {'@', 1015, 975}, {'i', 222, 278},
      {'m', 833, 889}, {'W', 944, 944}, {'{', 334, 389},  {'|', 260, 280},  {'~', 584, 584},
  };
  for (const auto& c : cases) {
    const auto b = static_cast<uint8_t>(c.byte);
    EXPECT_EQ(glyph_width(StandardFont::helvetica, b), c.helvetica) << c.byte;
    EXPECT_EQ(glyph_width(StandardFont::helvetica_oblique, b), c.helvetica) << c.byte;
    EXPECT_EQ(glyph_width(StandardFont::helvetica_bold, b), c.bold) << c.byte;
    EXPECT_EQ(glyph_width(StandardFont::helvetica_bold_oblique, b), c.bold) << c.byte;
    EXPECT_EQ(glyph_width(StandardFont::courier, b), 600u) << c.byte;
  }
}

TEST(StandardFontsTest, BytesOutsideTheTables) {
  // 0x1F and 0x7F lie directly outside the table range, one on each side, so they catch a bound
  // that is off by one.
  for (uint8_t b : {uint8_t{0x09}, uint8_t{0x1F}, uint8_t{0x7F}, uint8_t{0x95}, uint8_t{0xE9}}) {
    EXPECT_EQ(glyph_width(StandardFont::helvetica, b), 556u) << int{b};
    EXPECT_EQ(glyph_width(StandardFont::helvetica_oblique, b), 556u) << int{b};
    EXPECT_EQ(glyph_width(StandardFont::helvetica_bold, b), 580u) << int{b};
    EXPECT_EQ(glyph_width(StandardFont::helvetica_bold_oblique, b), 580u) << int{b};
    EXPECT_EQ(glyph_width(StandardFont::courier, b), 600u) << int{b};
  }
}

TEST(StandardFontsTest, TextWidthInPoints) {
  // "Hello" in Helvetica: 722 + 556 + 222 + 222 + 556 = 2278 thousandths.
  EXPECT_DOUBLE_EQ(text_width(StandardFont::helvetica, "Hello", 10), 22.78);
  // 86 × 600 = 51600 units, times 9 / 1000 = 464.4 points.
  EXPECT_DOUBLE_EQ(text_width(StandardFont::courier, std::string(86, 'x'), 9), 464.4);
  // No byte is summed, so the result is exactly zero and needs no tolerance.
  EXPECT_EQ(text_width(StandardFont::helvetica_bold, "", 12), 0.0);
}

TEST(StandardFontsTest, Names) {
  EXPECT_EQ(font_resource_name(StandardFont::helvetica), "F1");
  EXPECT_EQ(font_resource_name(StandardFont::courier), "F5");
  EXPECT_EQ(font_base_name(StandardFont::helvetica_bold_oblique), "Helvetica-BoldOblique");
  EXPECT_EQ(font_base_name(StandardFont::helvetica_oblique), "Helvetica-Oblique");
}

}  // namespace
}  // namespace tovik
