#include "app/sync/work_pool.hpp"

#include <atomic>
#include <latch>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(WorkPoolTest, RunsBlockingTasksSideBySide) {
  // Four tasks that each wait for all four to have started can only finish when the pool gives
  // every one of them a thread.
  constexpr int kTasks = 4;
  std::latch all_started(kTasks);
  std::latch all_done(kTasks);
  WorkPool pool(8);
  for (int i = 0; i < kTasks; ++i) {
    pool.post([&] {
      all_started.arrive_and_wait();
      all_done.count_down();
    });
  }
  all_done.wait();
  EXPECT_EQ(pool.thread_count(), size_t{kTasks});
}

TEST(WorkPoolTest, QueuesBeyondItsThreadsAndRunsEverythingBeforeItGoes) {
  std::atomic<int> ran = 0;
  {
    WorkPool pool(2);
    for (int i = 0; i < 100; ++i)
      pool.post([&] { ran.fetch_add(1); });
    EXPECT_LE(pool.thread_count(), 2u);
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(WorkPoolTest, ReusesIdleThreads) {
  WorkPool pool(8);
  for (int i = 0; i < 20; ++i) {
    std::latch done(1);
    pool.post([&] { done.count_down(); });
    done.wait();
    // The finisher may not be back to waiting yet; a post then rightly takes another thread.
    pool.wait_idle();
  }
  EXPECT_EQ(pool.thread_count(), 1u);
}

}  // namespace
}  // namespace tovik
