/*
 * Checks the clamp inside the range, at and past both ends, and for not a number of either sign.
 */
#include "core/base/unit_fraction.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(UnitFractionTest, HoldsToZeroAndOne) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value, held;
  } cases[] = {
      {0.25, 0.25},       {0, 0},   {1, 1},    {-0.5, 0},
      {1.5, 1},           {inf, 1}, {-inf, 0}, {std::nan(""), 0},
      {-std::nan(""), 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unit_fraction(c.value), c.held) << c.value;
  // -0.0 compares equal to 0, so the table cannot tell them apart; the sign bit can.
  EXPECT_FALSE(std::signbit(unit_fraction(-0.0))) << "-0 is held to 0, not kept";
}

}  // namespace
}  // namespace tovik
