#include "app/jobs/hand_off_runner.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/testing/manual_runner.hpp"

namespace tovik {
namespace {

using testing::ManualRunner;

TEST(HandOffRunnerTest, WhatAnEndingItemPostsRunsOnItsThreadAfterTheStepInOrder) {
  ManualRunner pool;
  HandOffRunner runner(pool);
  std::vector<std::string> ran;
  HandOffRunner::end_item([&] {
    runner.post([&] { ran.push_back("first"); });
    runner.post([&] { ran.push_back("second"); });
    EXPECT_TRUE(ran.empty()) << "nothing runs inside post or the step";
  });
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(pool.queued(), 0u);

  // Outside an item's end, posts go to the wrapped runner.
  runner.post([&] { ran.push_back("later"); });
  EXPECT_EQ(ran.size(), 2u);
  EXPECT_EQ(pool.run_all(), 1u);
  EXPECT_EQ(ran.back(), "later");
}

TEST(HandOffRunnerTest, AChainOfItemsRunsInALoopNotInNestedCalls) {
  // Each kept task ends an item of its own and so posts the next, as items waiting for one
  // permit do: ten thousand of them must not stack ten thousand calls deep.
  ManualRunner pool;
  HandOffRunner runner(pool);
  constexpr int kItems = 10000;
  int ran = 0;
  int depth = 0;
  int deepest = 0;
  std::function<void()> item = [&] {
    ++ran;
    deepest = std::max(deepest, ++depth);
    HandOffRunner::end_item([&] {
      if (ran < kItems) runner.post([&] { item(); });
    });
    --depth;
  };
  runner.post([&] { item(); });
  pool.run_all();
  EXPECT_EQ(ran, kItems);
  // The first item's call, and inside its end each next one in turn.
  EXPECT_EQ(deepest, 2);
  EXPECT_EQ(pool.queued(), 0u);
}

}  // namespace
}  // namespace tovik
