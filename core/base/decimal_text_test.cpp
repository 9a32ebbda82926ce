/*
 * Checks the exact decimal_text output for whole, fractional, very large, very small and
 * non-finite doubles.
 */
#include "core/base/decimal_text.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(DecimalTextTest, ShortestPositional) {
  // 2^64 is 18446744073709551616, yet 17 digits already identify that double, so zeros fill the
  // last three places.
  struct {
    double value;
    std::string text;
  } cases[] = {
      {2, "2"},
      {0, "0"},
      {-0.0, "-0"},
      {0.75, "0.75"},
      {-3.5, "-3.5"},
      {1e-7, "0.0000001"},
      {1e-300, "0." + std::string(299, '0') + "1"},
      {1e21, "1000000000000000000000"},
      {18446744073709551616.0, "18446744073709552000"},
      {0.1 + 0.2, "0.30000000000000004"},
      {123456.5, "123456.5"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
      {std::nan(""), "nan"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(decimal_text(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace tovik
