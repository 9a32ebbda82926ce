/*
 * Checks that stopping a ThreadGroup wakes its sleepers, refuses new threads and waits for those
 * already started.
 */
#include "app/sync/thread_group.hpp"

#include <atomic>
#include <chrono>
#include <latch>

#include <gtest/gtest.h>

namespace tovik {
namespace {

using std::chrono::hours;

TEST(ThreadGroupTest, StoppingCutsEveryWaitShortAndJoins) {
  ThreadGroup group;
  constexpr int kThreads = 4;
  std::latch waiting(kThreads);
  std::atomic<int> cut_short = 0;
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(group.spawn([&] {
      waiting.count_down();
      // A wait no test outlasts: only the stop ends it.
      if (!group.sleep_for(hours(24))) ++cut_short;
    }));
  }
  // All four threads are running by now, though one may not be asleep yet; its sleep_for then
  // finds the group stopping and returns false at once.
  waiting.wait();
  group.stop_and_join();
  EXPECT_EQ(cut_short.load(), kThreads);
  EXPECT_TRUE(group.stopping());
  EXPECT_FALSE(group.sleep_for(hours(24)));
}

TEST(ThreadGroupTest, RefusesThreadsOnceStopping) {
  ThreadGroup group;
  group.stop_and_join();
  bool ran = false;
  EXPECT_FALSE(group.spawn([&] { ran = true; }));
  group.stop_and_join();
  EXPECT_FALSE(ran);
}

TEST(ThreadGroupTest, ThreadsThatEndedAreJoinedAsOthersStart) {
  ThreadGroup group;
  std::atomic<int> ran = 0;
  for (int i = 0; i < 64; ++i) {
    std::latch done(1);
    ASSERT_TRUE(group.spawn([&] {
      ++ran;
      done.count_down();
    }));
    // The latch opens before the thread is marked as ended, so the next spawn may miss it; a later
    // spawn or stop_and_join joins it then.
    done.wait();
  }
  group.stop_and_join();
  EXPECT_EQ(ran.load(), 64);
}

}  // namespace
}  // namespace tovik
