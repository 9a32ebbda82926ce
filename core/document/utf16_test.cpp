/*
 * Checks the UTF-8 encoder and the UTF-16 decoder on boundary values and broken surrogates.
 */
#include "core/document/utf16.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(Utf16Test, AppendUtf8) {
  // Neighbours such as 0x7F and 0x80 lie on either side of a change in encoded length.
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

// Order matters: a reversed pair gives two replacements, while a doubled high surrogate loses just
// the first.
TEST(Utf16Test, Decode) {
  struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"h\u00e9", "h\u00e9"},
      {u"\U0001F600", "\U0001F600"},
      {std::u16string{0xD83D}, "\ufffd"},
      {std::u16string{0xDE00, 0xD83D}, "\ufffd\ufffd"},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, "\ufffd\U0001F600"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utf16_to_utf8(c.in), c.out) << c.out;
}

}  // namespace
}  // namespace tovik
