/*
 * Checks the reduction of quarter turns to 0 to 3 against a table of inputs, negative ones
 * included.
 */
#include "core/records/request_options.hpp"

#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(RequestOptionsTest, TurnTakesTheTwoLowestBits) {
  // The extremes of int32_t show that no sign or overflow matters: the minimum ends in bits 00,
  // the maximum in 11.
  struct {
    int32_t quarter_turns;
    int32_t clockwise;
  } cases[] = {{0, 0},
               {1, 1},
               {3, 3},
               {4, 0},
               {5, 1},
               {-1, 3},
               {-2, 2},
               {-4, 0},
               {std::numeric_limits<int32_t>::min(), 0},
               {std::numeric_limits<int32_t>::max(), 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(Turn{.quarter_turns = c.quarter_turns}.clockwise_quarter_turns(), c.clockwise)
        << c.quarter_turns;
  }
}

}  // namespace
}  // namespace tovik
