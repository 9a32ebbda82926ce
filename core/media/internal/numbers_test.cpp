/*
 * Checks that decimal_text writes plain digits without an exponent, even for 1e-7 and 1e21, drops
 * the sign of a negative zero, and gives enough digits to tell 0.1 + 0.2 from 0.3.
 */
#include "core/media/internal/numbers.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tovik::internal {
namespace {

TEST(NumbersTest, DecimalText) {
  struct {
    double value;
    std::string_view text;
  } cases[] = {
      {2, "2"},
      {0.75, "0.75"},
      {1.25, "1.25"},
      {-0.0, "0"},
      {1e-7, "0.0000001"},
      {-3.5, "-3.5"},
      {1e21, "1000000000000000000000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.5, "123456.5"},
      {INFINITY, "inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decimal_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace tovik::internal
