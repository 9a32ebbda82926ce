/*
 * Drives the decoder, the encoder and the lossy copy from tables of byte strings. The ill-formed
 * rows matter most, since the length reported for them decides how many replacement characters a
 * text gets.
 */
#include "core/base/utf8.hpp"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Utf8Test, DecodesOneCharacter) {
  struct {
    std::string bytes;
    char32_t value;
    size_t length;
    bool valid;
  } cases[] = {
      {"A", U'A', 1, true},
      {"\xC3\xA9x", 0xE9, 2, true},
      {"\xE2\x80\xA8", 0x2028, 3, true},
      {"\xF0\x9F\x98\x80", 0x1F600, 4, true},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true},
      // Ill-formed: the length is the maximal subpart, never past a byte that cannot continue.
      {"\x80", kReplacementCharacter, 1, false},
      {"\xC0\xA0", kReplacementCharacter, 1, false},      // overlong space
      {"\xE0\x80\xA0", kReplacementCharacter, 1, false},  // overlong space
      {"\xED\xA0\x80", kReplacementCharacter, 1, false},  // surrogate
      {"\xF4\x90\x80\x80", kReplacementCharacter, 1, false},
      {"\xE2\x82", kReplacementCharacter, 2, false},
      {"\xE2\x82z", kReplacementCharacter, 2, false},
      {"\xF0\x9F\x98", kReplacementCharacter, 3, false},
      {"\xEF\xBF\xBD", kReplacementCharacter, 3, true},  // U+FFFD itself is valid
  };
  for (const auto& c : cases) {
    // Some rows carry bytes after the sequence, such as the x after C3 A9; the decoder must leave
    // them out of the length.
    Utf8Char got = decode_utf8_char(c.bytes);
    EXPECT_EQ(static_cast<uint32_t>(got.value), static_cast<uint32_t>(c.value)) << c.bytes;
    EXPECT_EQ(got.length, c.length) << c.bytes;
    EXPECT_EQ(got.valid, c.valid) << c.bytes;
  }
}

// The rows stand on both sides of each change of length: 0x7F and 0x80, 0x7FF and 0x800, 0xFFFF
// and 0x10000. The last three are the two ends of the surrogates and the first value past
// U+10FFFF.
TEST(Utf8Test, AppendUtf8) {
  struct {
    char32_t c;
    std::string out;
  } cases[] = {
      {U'A', "A"},        {0x7F, "\x7F"},     {0x80, "\u0080"},        {0x7FF, "\u07ff"},
      {0x800, "\u0800"},  {0xFFFF, "\uffff"}, {0x10000, "\U00010000"}, {0x10FFFF, "\U0010ffff"},
      {0xD800, "\ufffd"}, {0xDFFF, "\ufffd"}, {0x110000, "\ufffd"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_utf8(out, c.c);
    EXPECT_EQ(out, c.out) << static_cast<uint32_t>(c.c);
  }
}

TEST(Utf8Test, LossyUtf8) {
  struct {
    std::string bytes, text;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated three-byte sequence is one maximal subpart, so one replacement.
      {"\xE2\x82", "\xEF\xBF\xBD"},
      // Surrogates encoded in UTF-8 are not valid: three separate bytes, three replacements.
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.bytes), c.text) << c.bytes;
    // Needs no column of its own: a replacement always changes the bytes it stands for, so the
    // input is valid exactly when the expected text equals it.
    EXPECT_EQ(is_valid_utf8(c.bytes), c.bytes == c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace tovik
