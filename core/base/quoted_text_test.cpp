/*
 * Runs a table of texts through append_quoted by the JSON rules and through quoted_text by the
 * message rules, then gives both functions bytes that are not UTF-8: the first refuses them, the
 * second replaces them.
 */
#include "core/base/quoted_text.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Each text by both rules; the long ones cross the eight-byte steps with the byte that needs
// care at every place.
TEST(QuotedTextTest, EscapesByTheRules) {
  const struct {
    std::string text, json, message;
  } cases[] = {
      {"", "\"\"", "\"\""},
      {"plain path/of ascii.txt", "\"plain path/of ascii.txt\"", "\"plain path/of ascii.txt\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\"", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\"", "\"\\n\\r\\t\""},
      {"\b\f", "\"\\b\\f\"", "\"\\u{8}\\u{c}\""},
      {std::string("\0\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\"", "\"\\0\\u{1}\\u{1f}\""},
      {"\x7f", "\"\x7f\"", "\"\\u{7f}\""},
      {"\u0080\u009f\u00a0", "\"\u0080\u009f\u00a0\"", "\"\\u{80}\\u{9f}\u00a0\""},
      {"caf\u00e9 \u20ac \U0001F600", "\"caf\u00e9 \u20ac \U0001F600\"",
       "\"caf\u00e9 \u20ac \U0001F600\""},
      {"12345678\"12345678", "\"12345678\\\"12345678\"", "\"12345678\\\"12345678\""},
      {"1234567\x7f"
       "9",
       "\"1234567\x7f"
       "9\"",
       "\"1234567\\u{7f}9\""},
  };
  for (const auto& c : cases) {
    std::string json;
    EXPECT_TRUE(append_quoted(json, c.text, QuoteRules::json));
    EXPECT_EQ(json, c.json) << c.text;
    EXPECT_EQ(quoted_text(c.text), c.message) << c.text;
  }
}

TEST(QuotedTextTest, TextThatIsNotUtf8) {
  // Starts non-empty to show that the text is appended. The eight letters pass as one word, so the
  // UTF-8 check first runs at \xff, when the opening quote is already written.
  std::string json = "x";
  EXPECT_FALSE(append_quoted(json, "abcdefgh\xff", QuoteRules::json));
  EXPECT_TRUE(json.starts_with("x\""));
  // The literal is split because \xff would otherwise take the b as another hex digit.
  EXPECT_EQ(quoted_text("a\xff"
                        "b\xc2"),
            "\"a\uFFFDb\uFFFD\"");
}

}  // namespace
}  // namespace tovik
