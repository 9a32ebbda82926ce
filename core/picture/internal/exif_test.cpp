/*
 * Checks exif_orientation against a table of small hand-built EXIF blocks, each with the
 * orientation it must give. Rows about how the value is stored mostly come from entry(), which
 * varies only the type, count and value field; the others spell out their bytes to cover byte
 * order, the marker and broken blocks.
 */
#include "core/picture/internal/exif.hpp"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tovik::picture_internal {
namespace {

// A view without a copy, so the string must outlive the span.
std::span<const uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A little-endian block whose first IFD holds one Orientation entry of `type`, `count` values and
// the four bytes of its value field; what is added after it starts 22 bytes in.
std::string entry(uint16_t type, uint32_t count, std::string_view value) {
  // The length is given because the literal holds zero bytes, at which the string would otherwise
  // end. These 12 bytes are the 8-byte header, the entry count 1 and the tag.
  std::string block("II*\0\x08\0\0\0\x01\0\x12\x01", 12);
  block += static_cast<char>(type);
  block += '\0';
  for (int i = 0; i < 4; ++i)
    block += static_cast<char>(count >> (8 * i));
  // The value must have four bytes for the block to come to 22; 0x16 in a value field is then the
  // offset of the first byte added behind it.
  return block + std::string(value.substr(0, 4));
}

TEST(ExifOrientation, Table) {
  using namespace std::string_view_literals;
  // Binary rows pass their exact length too, and a shorter one is how the cut-off entry is made.
  static const struct {
    const char* name;
    std::string exif;
    uint8_t expected;
  } rows[] = {
      {"little-endian", std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0", 22),
       6},
      {"big-endian", std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x08\0\0", 22), 8},
      {"with marker",
       std::string("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x03\0\0\0", 28), 3},
      {"other tag only", std::string("II*\0\x08\0\0\0\x01\0\x13\x01\x03\0\x01\0\0\0\x06\0\0\0", 22),
       1},
      {"out of range", std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x09\0\0\0", 22),
       1},
      {"LONG", entry(4, 1, "\x06\0\0\0"sv), 6},
      {"SLONG", entry(9, 1, "\x06\0\0\0"sv), 6},
      {"BYTE", entry(1, 1, "\x05\0\0\0"sv), 5},
      {"SBYTE", entry(6, 1, "\x07\0\0\0"sv), 7},
      {"SSHORT", entry(8, 1, "\x08\0\0\0"sv), 8},
      {"big-endian SLONG",
       std::string("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x09\0\0\0\x01\0\0\0\x06", 22), 6},
      {"SLONG of -6", entry(9, 1, "\xFA\xFF\xFF\xFF"sv), 1},
      {"SSHORT of -2", entry(8, 1, "\xFE\xFF\0\0"sv), 1},
      {"two SHORTs, the first taken", entry(3, 2, "\x03\0\x06\0"sv), 3},
      {"two LONGs, stored after the entry",
       entry(4, 2, "\x16\0\0\0"sv) + std::string("\x06\0\0\0\x01\0\0\0", 8), 6},
      {"two LONGs, stored beyond the end", entry(4, 2, "\x40\0\0\0"sv), 1},
      {"RATIONAL", entry(5, 1, "\x16\0\0\0"sv) + std::string("\x06\0\0\0\x01\0\0\0", 8), 1},
      {"UNDEFINED", entry(7, 1, "\x06\0\0\0"sv), 1},
      {"no values", entry(3, 0, "\x06\0\0\0"sv), 1},
      {"entry cut off", std::string("II*\0\x08\0\0\0\x01\0\x12\x01\x03\0", 14), 1},
      {"IFD beyond the end", std::string("II*\0\xff\0\0\0", 8), 1},
      {"not TIFF", "hello world", 1},
      {"empty", "", 1},
  };
  for (const auto& row : rows) {
    // Names the row in a failure's message; EXPECT_EQ then lets the remaining rows run.
    SCOPED_TRACE(row.name);
    EXPECT_EQ(exif_orientation(bytes(row.exif)), row.expected);
  }
}

}  // namespace
}  // namespace tovik::picture_internal
