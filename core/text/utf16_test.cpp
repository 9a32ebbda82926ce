/*
 * Checks utf16_to_utf8 on plain text and on paired and unpaired surrogates.
 */
#include "core/text/utf16.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// In D83D D83D DE00 the first unit stands alone, and the second must still pair with the third.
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
