/*
 * Runs tables of range texts through the parser, with accepted texts compared group by group and
 * refused ones by their full error. Separate tests cover the largest document allowed and the
 * conversion of an index to a page number. Expected groups hold 0-based indices although the texts
 * count from 1, so "5, 1" is {4}, {0}.
 */
#include "core/pdf/page_ranges.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pdf/open_pdf.hpp"

namespace tovik {
namespace {

using Groups = std::vector<PageGroup>;

// Beyond plain ranges, the table fixes the lenient cases: no-break and ideographic spaces count as
// blank, leading zeros and one plus are accepted, and empty pieces vanish. Order, overlap and
// repetition are kept as written, neither sorted nor merged.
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

// Separates two kinds of refusal. 18446744073709551615 still fits 64 bits and is merely outside
// the document, while the 30-digit number can't be read and isn't a range at all. An en dash
// between numbers is not taken for a hyphen. The messages quote the piece without its outer spaces
// but with its inner ones, as in "2 - 11".
TEST(PageRangesTest, Errors) {
  const std::string outside_10 = " are outside 1\u201310.";
  // Builds the expected sentence from the constant, so the cases still hold if the limit changes.
  auto too_many = [](size_t count) {
    return "A PDF of " + std::to_string(count) + " pages has more than the " +
           std::to_string(kMostPdfPages) + " pages that can be split.";
  };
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
      // Counts no PDF opened here can have never reach the loops that build the groups.
      {"18446744073709551615", SIZE_MAX, too_many(SIZE_MAX)},
      {"", (size_t{1} << 31) - 1, too_many((size_t{1} << 31) - 1)},
      {"-", SIZE_MAX, too_many(SIZE_MAX)},
      {"1", kMostPdfPages + 1, too_many(kMostPdfPages + 1)},
      // Every page eleven times is past what the groups may hold together.
      {"1-,1-,1-,1-,1-,1-,1-,1-,1-,1-,1-", kMostPdfPages,
       "The page ranges choose more than " + std::to_string(kMostChosenPages) + " pages in all."},
  };
  for (const auto& c : cases) {
    auto groups = parse_page_ranges(c.text, c.count);
    ASSERT_FALSE(groups.has_value()) << c.text;
    // Compares whole error values, not just their text.
    EXPECT_EQ(groups.error(), error_from_message(c.message)) << c.text;
  }
}

// The counterpart of the eleven-fold case above: the full document ten times must still fit within
// kMostChosenPages. Changing either limit can upset one of the two tests.
TEST(PageRangesTest, LargestCountsStillGroup) {
  auto every = parse_page_ranges("", kMostPdfPages);
  ASSERT_TRUE(every.has_value());
  EXPECT_EQ(every->size(), kMostPdfPages);
  EXPECT_EQ(every->back(), PageGroup{kMostPdfPages - 1});
  auto ten_times = parse_page_ranges("1-,1-,1-,1-,1-,1-,1-,1-,1-,1-", kMostPdfPages);
  ASSERT_TRUE(ten_times.has_value());
  EXPECT_EQ(ten_times->size(), 10u);
}

// Indices 9 and 99 exercise the carry into the next digit. The last two sit on either side of the
// 64-bit edge: the first result still fits in a uint64_t, the second, 2^64, exists only as text.
TEST(PageRangesTest, PageNumbers) {
  struct {
    uint64_t index;
    const char* number;
  } cases[] = {
      {0, "1"},
      {8, "9"},
      {9, "10"},
      {99, "100"},
      {1234, "1235"},
      {std::numeric_limits<uint64_t>::max() - 1, "18446744073709551615"},
      {std::numeric_limits<uint64_t>::max(), "18446744073709551616"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(page_number(c.index), c.number) << c.index;
}

}  // namespace
}  // namespace tovik
