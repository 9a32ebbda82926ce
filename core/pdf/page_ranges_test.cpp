#include "core/pdf/page_ranges.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using Groups = std::vector<PageGroup>;

TEST(PageRangesTest, Groups) {
  struct {
    const char* text;
    size_t count;
    Groups groups;
  } cases[] = {
      {"", 5, {{0}, {1}, {2}, {3}, {4}}},
      {" \t\u00a0\u3000 ", 5, {{0}, {1}, {2}, {3}, {4}}},
      {"", 0, {}},
      {"1-3, 5, 8-", 10, {{0, 1, 2}, {4}, {7, 8, 9}}},
      {"2;4,6", 10, {{1}, {3}, {5}}},
      {", ;,", 10, {}},
      {"-", 4, {{0, 1, 2, 3}}},
      {"-2", 10, {{0, 1}}},
      {"9-", 10, {{8, 9}}},
      {"+3", 10, {{2}}},
      {"+1-+2", 10, {{0, 1}}},
      {"  2 - 4  ", 10, {{1, 2, 3}}},
      {"1-3, 2-4", 10, {{0, 1, 2}, {1, 2, 3}}},
      {"5, 1", 10, {{4}, {0}}},
      {"3,3", 10, {{2}, {2}}},
      {"10", 10, {{9}}},
      {"007", 10, {{6}}},
  };
  for (const auto& c : cases) {
    auto groups = parse_page_ranges(c.text, c.count);
    ASSERT_TRUE(groups.has_value()) << c.text << ": " << error_text(groups.error());
    EXPECT_EQ(*groups, c.groups) << c.text;
  }
}

TEST(PageRangesTest, Errors) {
  const std::string outside_10 = " are outside 1\u201310.";
  struct {
    const char* text;
    size_t count;
    std::string message;
  } cases[] = {
      {"3+", 10, "\u201c3+\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {"1, a", 10, "\u201ca\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {"1-2-3", 10, "\u201c1-2-3\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {"1\u20133", 10, "\u201c1\u20133\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {"+", 10, "\u201c+\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {"++1", 10, "\u201c++1\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {" 1 2 ;", 10, "\u201c1 2\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {"--2", 10, "\u201c--2\u201d isn't a page range. Use something like 1-3, 5, 8-."},
      {"123456789012345678901234567890", 10,
       "\u201c123456789012345678901234567890\u201d isn't a page range. Use something like 1-3, "
       "5, 8-."},
      {"18446744073709551615", 10, "Pages 18446744073709551615" + outside_10},
      {"0", 10, "Pages 0" + outside_10},
      {"1, 5-3", 10, "Pages 5-3" + outside_10},
      {"12", 10, "Pages 12" + outside_10},
      {" 2 - 11 ", 10, "Pages 2 - 11" + outside_10},
      {"0-", 10, "Pages 0-" + outside_10},
      {"-", 0, "Pages - are outside 1\u20130."},
      // The first failing piece decides, even when a later one would fail otherwise.
      {"0, x", 10, "Pages 0" + outside_10},
  };
  for (const auto& c : cases) {
    auto groups = parse_page_ranges(c.text, c.count);
    ASSERT_FALSE(groups.has_value()) << c.text;
    EXPECT_EQ(groups.error(), error_from_message(c.message)) << c.text;
  }
}

}  // namespace
}  // namespace tovik
