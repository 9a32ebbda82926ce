#include "core/text/white_space.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(WhiteSpaceTest, Trim) {
  struct {
    std::string text, start, end, both;
    bool blank;
  } cases[] = {
      {"", "", "", "", true},
      {" \t\n\r\f\v", "", "", "", true},
      {"  a b  ", "a b  ", "  a b", "a b", false},
      // No-break space, em space, ideographic space and the line separator are white space.
      {"\u00a0\u2003x\u3000\u2028", "x\u3000\u2028", "\u00a0\u2003x", "x", false},
      // Zero-width space and the byte-order mark are not.
      {"\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff", "\u200bx\ufeff", false},
      // A stray continuation byte or a cut sequence is text, not white space.
      {"\x80 ", "\x80 ", "\x80", "\x80", false},
      {" \xe2\x80", "\xe2\x80", " \xe2\x80", "\xe2\x80", false},
      // Nor is an overlong form of a space.
      {"\xe0\x80\xa0", "\xe0\x80\xa0", "\xe0\x80\xa0", "\xe0\x80\xa0", false},
      {"\xc0\xa0 ", "\xc0\xa0 ", "\xc0\xa0", "\xc0\xa0", false},
      {"\u0085", "", "", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_white_space_start(c.text), c.start) << c.text;
    EXPECT_EQ(trim_white_space_end(c.text), c.end) << c.text;
    EXPECT_EQ(trim_white_space(c.text), c.both) << c.text;
    EXPECT_EQ(is_blank(c.text), c.blank) << c.text;
  }
}

TEST(WhiteSpaceTest, FirstWord) {
  struct {
    std::string text, word;
  } cases[] = {
      {"", ""},           {"  ", ""},
      {"one two", "one"}, {" \t00:02.000 align:start", "00:02.000"},
      {"a\u2003b", "a"},  {"\u00a0word\u00a0", "word"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_word(c.text), c.word) << c.text;
}

}  // namespace
}  // namespace tovik
