#include "core/picture/colour_text.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ColourTextTest, ParseRgbaColor) {
  struct Row {
    const char* text;
    Rgba want;
  } rows[] = {
      {"#ff0000", Rgba{255, 0, 0, 255}},
      {"  ##00ff0080 ", Rgba{0, 255, 0, 128}},
      {"#FF00aA", Rgba{255, 0, 170, 255}},
      {"102030", Rgba{16, 32, 48, 255}},
      {"\t#0a0b0c0d\n", Rgba{10, 11, 12, 13}},
      {"fff", kWhite},  // length 3
      {"", kWhite},
      {"#", kWhite},
      {"#1234567", kWhite},
      {"#zz0000", Rgba{255, 0, 0, 255}},  // an unreadable pair reads as 255
      {"#+f0000", Rgba{15, 0, 0, 255}},   // "+" and one digit
      {"#-f0000", Rgba{255, 0, 0, 255}},
      {"#0\xc3\xa9"
       "000",
       Rgba{255, 255, 0, 255}},           // pairs that split "é"
      {"#00 000", Rgba{0, 255, 0, 255}},  // the space inside stays and its pair reads as 255
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parse_rgba_color(row.text), row.want) << '"' << row.text << '"';
  }
}

TEST(ColourTextTest, Transparent) {
  struct Row {
    const char* text;
    bool transparent;
    Rgba background;
  } rows[] = {
      {"transparent", true, kTransparent},
      {"Transparent", true, kTransparent},
      {"TRANSPARENT", true, kTransparent},
      {"transparent ", false, kWhite},  // 11 bytes after trimming, so not a colour: white
      {" transparent", false, kWhite},
      {"transparen", false, kWhite},
      {"#000000", false, Rgba{0, 0, 0, 255}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(is_transparent(row.text), row.transparent) << '"' << row.text << '"';
    EXPECT_EQ(background_color(row.text), row.background) << '"' << row.text << '"';
  }
}

}  // namespace
}  // namespace tovik
