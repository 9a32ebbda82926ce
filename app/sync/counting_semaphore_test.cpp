/*
 * Checks a CountingSemaphore through the callbacks it resumes: who gets a permit, in what order
 * and on which runner. Most tests use a ManualRunner, so a resumption is seen only after run_all
 * and each step can be checked by itself. The last test uses real threads and can check only
 * totals. Callbacks write into locals of the test, so each test lets its waiters resume before it
 * ends.
 */
#include "app/sync/counting_semaphore.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/sync/pool_runner.hpp"
#include "app/sync/testing/manual_runner.hpp"

namespace tovik {
namespace {

using testing::ManualRunner;

// What each waiter was resumed with, in the order of resumption.
struct Outcomes {
  std::vector<std::pair<int, bool>> seen;
  // The callback keeps `this`, so the Outcomes must neither move nor go before the callback has
  // run.
  auto waiter(int n) {
    return [this, n](bool granted) { seen.emplace_back(n, granted); };
  }
};

TEST(CountingSemaphoreTest, PermitCountIsRaisedToOneAndLoweredToTheLimit) {
  ManualRunner runner;
  // Nobody has acquired yet, so available() is the whole permit count: 0 becomes 1, 4 stays 4, and
  // UINT64_MAX is cut to kMaxPermits.
  struct {
    uint64_t asked, held;
  } cases[] = {{0, 1}, {1, 1}, {4, 4}, {UINT64_MAX, CountingSemaphore::kMaxPermits}};
  for (const auto& c : cases) {
    CountingSemaphore semaphore(c.asked, runner);
    EXPECT_EQ(semaphore.available(), c.held) << c.asked;
  }
}

TEST(CountingSemaphoreTest, GrantsInArrivalOrderAndOnlyOnTheExecutor) {
  ManualRunner runner;
  CountingSemaphore semaphore(2, runner);
  Outcomes out;
  for (int n = 0; n < 4; ++n)
    semaphore.acquire_async({}, out.waiter(n));
  EXPECT_TRUE(out.seen.empty());  // nothing runs inside acquire_async
  runner.run_all();
  // Two permits for four waiters: 0 and 1 are granted, 2 and 3 stay queued.
  EXPECT_EQ(out.seen, (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
  EXPECT_EQ(semaphore.waiting(), 2u);

  semaphore.release();
  runner.run_all();
  EXPECT_EQ(out.seen.back(), std::make_pair(2, true));
  // Two releases with one waiter left: one permit goes to waiter 3, the other stays available.
  semaphore.release();
  semaphore.release();
  runner.run_all();
  EXPECT_EQ(out.seen.back(), std::make_pair(3, true));
  EXPECT_EQ(semaphore.available(), 1u);
}

TEST(CountingSemaphoreTest, CancellingAQueuedWaiterResumesItWithoutAPermit) {
  ManualRunner runner;
  CountingSemaphore semaphore(1, runner);
  Outcomes out;
  std::stop_source job;
  semaphore.acquire_async({}, out.waiter(0));
  semaphore.acquire_async(job.get_token(), out.waiter(1));
  semaphore.acquire_async({}, out.waiter(2));
  runner.run_all();
  job.request_stop();
  EXPECT_EQ(out.seen.size(), 1u);  // the cancelled waiter resumes on the runner too
  runner.run_all();
  EXPECT_EQ(out.seen.back(), std::make_pair(1, false));
  EXPECT_EQ(semaphore.waiting(), 1u);

  // The permit goes to the next waiter still queued.
  semaphore.release();
  runner.run_all();
  EXPECT_EQ(out.seen.back(), std::make_pair(2, true));
  EXPECT_EQ(out.seen.size(), 3u);
}

TEST(CountingSemaphoreTest, ATokenCancelledBeforeWaitingResumesAtOnce) {
  ManualRunner runner;
  CountingSemaphore semaphore(1, runner);
  Outcomes out;
  // Waiter 0 takes the only permit, so waiter 1 could not be granted one and must come back with
  // false instead of queueing.
  semaphore.acquire_async({}, out.waiter(0));
  std::stop_source job;
  job.request_stop();
  semaphore.acquire_async(job.get_token(), out.waiter(1));
  runner.run_all();
  EXPECT_EQ(out.seen, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}}));
  EXPECT_EQ(semaphore.waiting(), 0u);
}

TEST(CountingSemaphoreTest, ReleaseAndCancelRacingResumeEveryWaiterExactlyOnce) {
  // Many waiters, half of them cancelled from another thread while permits are released: every
  // waiter resumes once, and the permits come back whole.
  constexpr int kWaiters = 400;
  PoolRunner pool;
  auto semaphore = std::make_shared<CountingSemaphore>(3, pool);
  std::stop_source job;
  std::atomic<int> resumed = 0;
  std::vector<std::atomic<int>> times(kWaiters);
  for (int n = 0; n < kWaiters; ++n) {
    semaphore->acquire_async(n % 2 ? job.get_token() : std::stop_token{},
                             [&, n, semaphore](bool granted) {
                               // The order matters: `resumed` is raised last, so once it reaches
                               // 400 every count is written and every granted permit is back.
                               times[n].fetch_add(1);
                               if (granted) semaphore->release();
                               resumed.fetch_add(1);
                             });
  }
  std::jthread canceller([&] { job.request_stop(); });
  canceller.join();
  while (resumed.load() < kWaiters)
    std::this_thread::yield();
  for (int n = 0; n < kWaiters; ++n)
    EXPECT_EQ(times[n].load(), 1) << n;
  EXPECT_EQ(semaphore->available(), 3u);
}

}  // namespace
}  // namespace tovik
