/*
 * Runs split_pieces over one table with a blank line as the separator, covering empty text and
 * separators at the start, at the end, side by side and overlapping.
 */
#include "core/text/text_pieces.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(TextPiecesTest, Split) {
  using Pieces = std::vector<std::string_view>;
  struct {
    const char* text;
    Pieces pieces;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a\n\nb", {"a", "b"}},
      {"a\n\n\nb", {"a", "\nb"}},
      {"a\n\n\n\nb", {"a", "", "b"}},
      {"\n\n", {"", ""}},
      {"a\n\n", {"a", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(split_pieces(c.text, "\n\n"), c.pieces) << c.text;
}

}  // namespace
}  // namespace tovik
