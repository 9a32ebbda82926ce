#include "app/sync/pool_runner.hpp"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Item tasks that block for as long as their work runs never keep a later task waiting, however
// many there are: the task commands and the events behind them still run.
TEST(PoolRunnerTest, ATaskNeverWaitsBehindBlockedOnes) {
  constexpr int kBlocked = 100;
  std::latch release(1);
  std::latch blocked(kBlocked);
  std::atomic<int> finished = 0;
  PoolRunner runner;
  for (int i = 0; i < kBlocked; ++i) {
    runner.post([&] {
      blocked.count_down();
      release.wait();
      finished.fetch_add(1);
    });
  }
  // All of them hold a thread at once,
  blocked.wait();
  // and one more task still runs while they do: none of them has finished when it runs.
  std::latch answered(1);
  int finished_when_it_ran = -1;
  runner.post([&] {
    finished_when_it_ran = finished.load();
    answered.count_down();
  });
  answered.wait();
  EXPECT_EQ(finished_when_it_ran, 0);
  release.count_down();
  runner.wait_idle();
  EXPECT_EQ(finished.load(), kBlocked);
}

TEST(PoolRunnerTest, RunsEverythingPostedBeforeItGoes) {
  // Tasks that post more, and captures that post when they are destroyed: all of them have run
  // by the time the runner is gone.
  std::atomic<int> ran = 0;
  {
    PoolRunner runner;
    for (int i = 0; i < 50; ++i) {
      runner.post([&] {
        ran.fetch_add(1);
        runner.post([&] { ran.fetch_add(1); });
      });
    }
  }
  EXPECT_EQ(ran.load(), 100);
}

// When the system gives the pool no thread at all, what was posted is neither lost nor left
// counted: the wait runs it, in order, with what it posts in turn, and then ends.
TEST(PoolRunnerTest, TasksThePoolHasNoThreadForRunInTheWait) {
  BlockingPool refusing({.max_threads = 0});
  std::vector<int> ran;
  std::thread::id ran_on;
  {
    PoolRunner runner(refusing);
    runner.post([&] { ran.push_back(1); });
    runner.post([&] {
      ran.push_back(2);
      runner.post([&] {
        ran.push_back(3);
        ran_on = std::this_thread::get_id();
      });
    });
    runner.wait_idle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(ran_on, std::this_thread::get_id());
  }
}

TEST(PoolRunnerTest, WaitsOnlyForItsOwnTasks) {
  std::latch release(1);
  BlockingPool pool;
  ASSERT_TRUE(pool.post([&] { release.wait(); }));
  {
    PoolRunner runner(pool);
    std::atomic<bool> ran = false;
    runner.post([&] { ran = true; });
    runner.wait_idle();
    EXPECT_TRUE(ran.load());
  }
  release.count_down();
}

}  // namespace
}  // namespace tovik
