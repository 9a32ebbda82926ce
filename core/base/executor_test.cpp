#include "core/base/executor.hpp"

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(ExecutorTest, RunsEveryJobOnce) {
  struct {
    size_t workers, count, parallel;
  } cases[] = {
      {0, 5, 4}, {3, 0, 4}, {3, 1, 4}, {3, 1000, 4}, {3, 1000, 1}, {3, 7, 100}, {1, 50, 0},
  };
  for (const auto& c : cases) {
    Executor executor(c.workers);
    std::vector<std::atomic<int>> seen(c.count);
    auto done = executor.run(c.count, c.parallel, {}, [&](size_t i) { seen[i].fetch_add(1); });
    EXPECT_TRUE(done.has_value());
    for (size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(seen[i].load(), 1) << c.workers << " " << c.count << " " << c.parallel << " " << i;
    EXPECT_EQ(executor.jobs_started(), c.count);
  }
}

TEST(ExecutorTest, ManyCallersShareTheWorkers) {
  Executor executor(3);
  std::mutex lock;
  std::set<std::thread::id> ran_on;
  std::atomic<size_t> total{0};
  {
    std::vector<std::jthread> callers;
    for (int c = 0; c < 8; ++c) {
      callers.emplace_back([&] {
        auto done = executor.run(200, 4, {}, [&](size_t) {
          total.fetch_add(1);
          std::lock_guard hold(lock);
          ran_on.insert(std::this_thread::get_id());
        });
        EXPECT_TRUE(done.has_value());
      });
    }
  }
  EXPECT_EQ(total.load(), 8u * 200u);
  // The eight callers and the three workers, never a thread started for one call.
  EXPECT_LE(ran_on.size(), 8u + 3u);
}

// A process whose work never needs a second thread never starts the workers; the first call that
// does starts them all, once.
TEST(ExecutorTest, WorkersStartWithTheFirstCallThatNeedsThem) {
  Executor executor(3);
  EXPECT_EQ(executor.concurrency(), 4u);
  ASSERT_TRUE(executor.run(50, 1, {}, [](size_t) {}).has_value());
  ASSERT_TRUE(executor.run(1, 4, {}, [](size_t) {}).has_value());
  EXPECT_EQ(executor.workers_started(), 0u);
  ASSERT_TRUE(executor.run(50, 4, {}, [](size_t) {}).has_value());
  EXPECT_EQ(executor.workers_started(), 3u);
  ASSERT_TRUE(executor.run(50, 4, {}, [](size_t) {}).has_value());
  EXPECT_EQ(executor.workers_started(), 3u);
}

TEST(ExecutorTest, NestedRunsFinish) {
  Executor executor(2);
  std::atomic<int> inner{0};
  auto done = executor.run(6, 3, {}, [&](size_t) {
    auto nested = executor.run(10, 3, {}, [&](size_t) { inner.fetch_add(1); });
    EXPECT_TRUE(nested.has_value());
  });
  EXPECT_TRUE(done.has_value());
  EXPECT_EQ(inner.load(), 60);
}

TEST(ExecutorTest, StopsStartingJobsOnceCancelled) {
  Executor executor(3);
  std::stop_source before;
  before.request_stop();
  std::atomic<int> ran{0};
  auto skipped = executor.run(100, 4, before.get_token(), [&](size_t) { ran.fetch_add(1); });
  ASSERT_FALSE(skipped.has_value());
  EXPECT_TRUE(skipped.error().is_cancelled());
  EXPECT_EQ(ran.load(), 0);

  std::stop_source during;
  std::atomic<int> at_stop{0};
  auto stopped = executor.run(10000, 4, during.get_token(), [&](size_t) {
    if (ran.fetch_add(1) == 10) {
      during.request_stop();
      at_stop = ran.load();
    }
  });
  ASSERT_FALSE(stopped.has_value());
  EXPECT_TRUE(stopped.error().is_cancelled());
  // Other threads go on until the stop is requested, however long the cancelling job takes to get
  // there; after it, each of the four starts at most the one job it had already tested for.
  EXPECT_LE(ran.load(), at_stop.load() + 4);
}

TEST(ExecutorTest, RethrowsTheFirstExceptionAndSkipsTheRest) {
  Executor executor(2);
  const auto failing = [](std::atomic<int>& ran) {
    return [&ran](size_t i) {
      ran.fetch_add(1);
      if (i == 5) throw std::runtime_error("job failed");
    };
  };
  // Alone, the caller stops at the failing job. With helpers the other threads may finish every
  // remaining job while the failing one unwinds, so only the exception itself is certain there.
  std::atomic<int> alone{0};
  EXPECT_THROW((void)executor.run(10000, 1, {}, failing(alone)), std::runtime_error);
  EXPECT_EQ(alone.load(), 6);
  std::atomic<int> shared{0};
  EXPECT_THROW((void)executor.run(10000, 3, {}, failing(shared)), std::runtime_error);
  // The executor stays usable.
  EXPECT_TRUE(executor.run(10, 3, {}, [](size_t) {}).has_value());
}

TEST(ExecutorTest, ParallelismFollowsTheCost) {
  Executor executor(3);
  EXPECT_EQ(parallelism_for(executor, 100.0), 1u);
  EXPECT_EQ(parallelism_for(executor, 5.0e6), 2u);
  EXPECT_EQ(parallelism_for(executor, 1.0e12), 4u);
  EXPECT_GE(shared_executor()->concurrency(), 1u);
}

}  // namespace
}  // namespace tovik
