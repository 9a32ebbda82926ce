#include "core/base/blocking_pool.hpp"

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using namespace std::chrono_literals;

// Long enough that no thread of the test ends of idleness while the test runs.
constexpr BlockingPool::Options kKeepThreads{.idle_life = std::chrono::hours(1)};

TEST(BlockingPoolTest, RunsBlockingTasksSideBySide) {
  // Four tasks that each wait for all four to have started can only finish when the pool gives
  // every one of them a thread.
  constexpr int kTasks = 4;
  std::latch all_started(kTasks);
  std::latch all_done(kTasks);
  BlockingPool pool(kKeepThreads);
  for (int i = 0; i < kTasks; ++i) {
    ASSERT_TRUE(pool.post([&] {
      all_started.arrive_and_wait();
      all_done.count_down();
    }));
  }
  all_done.wait();
  EXPECT_EQ(pool.thread_count(), size_t{kTasks});
}

// More tasks blocked at once than any limit of jobs at once the settings would ever hold in
// practice: none waits for another to end.
TEST(BlockingPoolTest, GrowsWithEveryTaskThatBlocks) {
  constexpr int kTasks = 150;
  std::latch all_started(kTasks);
  BlockingPool pool(kKeepThreads);
  for (int i = 0; i < kTasks; ++i)
    ASSERT_TRUE(pool.post([&] { all_started.arrive_and_wait(); }));
  pool.wait_idle();
  EXPECT_EQ(pool.thread_count(), size_t{kTasks});
}

TEST(BlockingPoolTest, QueuesBeyondItsThreadsAndRunsEverythingBeforeItGoes) {
  std::atomic<int> ran = 0;
  {
    BlockingPool pool({.max_threads = 2});
    for (int i = 0; i < 100; ++i)
      ASSERT_TRUE(pool.post([&] { ran.fetch_add(1); }));
    EXPECT_LE(pool.thread_count(), 2u);
  }
  EXPECT_EQ(ran.load(), 100);
}

TEST(BlockingPoolTest, ATaskNoThreadCanRunIsLeftWithItsCaller) {
  BlockingPool pool({.max_threads = 0});
  bool ran = false;
  PoolTask task = [&] { ran = true; };
  Result<void> posted = pool.post(std::move(task));
  ASSERT_FALSE(posted);
  EXPECT_TRUE(posted.error().text().starts_with("OS can't spawn worker thread: "))
      << posted.error().text();
  ASSERT_TRUE(task);
  pool.wait_idle();
  EXPECT_FALSE(ran);
  task();
  EXPECT_TRUE(ran);
}

// What a thread holds of its own (a thread_local) is gone by the time the pool is: no thread of
// it is still ending while the process ends. The slow end makes a thread that was left to end on
// its own still be ending when the pool is gone.
struct SlowToEnd {
  std::atomic<int>* ended = nullptr;
  ~SlowToEnd() {
    if (ended == nullptr) return;
    volatile uint64_t spin = 0;
    for (uint64_t i = 0; i < 20'000'000; ++i)
      spin = spin + i;
    ended->fetch_add(1);
  }
};
thread_local SlowToEnd t_slow_to_end;

TEST(BlockingPoolTest, EveryThreadHasEndedWhenThePoolIsGone) {
  constexpr int kTasks = 3;
  std::atomic<int> ended = 0;
  {
    BlockingPool pool(kKeepThreads);
    std::latch all_started(kTasks);
    for (int i = 0; i < kTasks; ++i) {
      ASSERT_TRUE(pool.post([&] {
        t_slow_to_end.ended = &ended;
        all_started.arrive_and_wait();
      }));
    }
    pool.wait_idle();
  }
  EXPECT_EQ(ended.load(), kTasks);
}

TEST(BlockingPoolTest, ReusesIdleThreads) {
  BlockingPool pool(kKeepThreads);
  for (int i = 0; i < 20; ++i) {
    std::latch done(1);
    ASSERT_TRUE(pool.post([&] { done.count_down(); }));
    done.wait();
    // The finisher may not be back to waiting yet; a post then rightly takes another thread.
    pool.wait_idle();
  }
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPoolTest, IdleThreadsEndAndNewWorkStartsOthers) {
  BlockingPool pool({.idle_life = 1ms});
  for (int round = 0; round < 3; ++round) {
    std::latch done(1);
    ASSERT_TRUE(pool.post([&] { done.count_down(); }));
    done.wait();
    // The ceiling is for a thread that never ends.
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (pool.thread_count() > 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(pool.thread_count(), 0u) << "an idle thread never ended";
  }
}

TEST(BlockingPoolTest, ATaskThatThrowsEndsAsItsReportAndThePoolGoesOn) {
  BlockingPool pool({.max_threads = 1});
  std::vector<std::string> reports;
  std::atomic<int> ran = 0;
  ASSERT_TRUE(pool.post([] { throw std::runtime_error("no temporary folder"); },
                        [&](std::string report) { reports.push_back(std::move(report)); }));
  ASSERT_TRUE(pool.post([] { throw 7; },
                        [&](std::string report) { reports.push_back(std::move(report)); }));
  // Without a handler the report goes to standard error.
  ASSERT_TRUE(pool.post([] { throw std::logic_error("unheard"); }));
  ASSERT_TRUE(pool.post([&] { ran.fetch_add(1); }));
  pool.wait_idle();
  EXPECT_EQ(ran.load(), 1);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_TRUE(reports[0].starts_with("task ")) << reports[0];
  EXPECT_TRUE(reports[0].ends_with(" panicked with message \"no temporary folder\"")) << reports[0];
  EXPECT_TRUE(reports[1].starts_with("task ") && reports[1].ends_with(" panicked")) << reports[1];
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(BlockingPoolTest, RunCaughtNumbersEachTask) {
  PoolTask fine = [] {};
  EXPECT_EQ(run_caught(fine), std::nullopt);
  PoolTask bare = [] { throw 7; };
  const std::string first = run_caught(bare).value_or("");
  const std::string second = run_caught(bare).value_or("");
  EXPECT_TRUE(first.starts_with("task ") && first.ends_with(" panicked")) << first;
  EXPECT_NE(first, second);
}

// An item's blocking step runs on the item's own thread, not on a second one it waits for.
TEST(BlockingPoolTest, AStepStartedOnAPoolThreadRunsThere) {
  BlockingPool pool(kKeepThreads);
  std::thread::id task_thread, step_thread;
  Result<int> thrown = 0;
  ASSERT_TRUE(pool.post([&] {
    task_thread = std::this_thread::get_id();
    (void)run_blocking([&]() -> Result<void> {
      step_thread = std::this_thread::get_id();
      return {};
    });
    thrown = run_blocking([]() -> Result<int> { throw std::runtime_error("boom"); });
  }));
  pool.wait_idle();
  EXPECT_EQ(step_thread, task_thread);
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().kind(), CoreError::Kind::Message);
  const std::string& text = thrown.error().text();
  EXPECT_TRUE(text.starts_with("Worker stopped: task ")) << text;
  EXPECT_TRUE(text.ends_with(" panicked with message \"boom\"")) << text;
  EXPECT_EQ(pool.thread_count(), 1u);
}

// Off the pool, the step runs on a pool thread while the caller waits.
TEST(BlockingPoolTest, AStepStartedElsewhereRunsOnThePool) {
  std::thread::id step_thread;
  auto ran = run_blocking([&]() -> Result<int> {
    step_thread = std::this_thread::get_id();
    return 5;
  });
  EXPECT_EQ(ran, Result<int>(5));
  EXPECT_NE(step_thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace tovik
