#include "app/sync/ranked_mutex.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(RankedMutexTest, OnlyTheTwoNestingsAreAllowed) {
  struct {
    LockRank outer, inner;
    bool allowed;
  } cases[] = {
      {LockRank::job_history, LockRank::job_tokens, true},
      {LockRank::settings, LockRank::wheel, true},
      {LockRank::job_tokens, LockRank::job_history, false},
      {LockRank::wheel, LockRank::settings, false},
      {LockRank::job_semaphore, LockRank::job_history, false},
      {LockRank::job_history, LockRank::job_semaphore, false},
      {LockRank::job_history, LockRank::settings, false},
      {LockRank::job_history, LockRank::job_history, false},
      {LockRank::settings_change, LockRank::settings, true},
      {LockRank::settings_change, LockRank::job_semaphore, true},
      {LockRank::settings, LockRank::settings_change, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(may_nest(c.outer, c.inner), c.allowed)
        << lock_rank_name(c.outer) << " then " << lock_rank_name(c.inner);
  }
}

// The allowed pair nests without the order check aborting, and a released lock no longer counts
// as held: taking the token lock again, then the history lock after it was released, is no
// nesting at all. Run in a child, so that an abort is this test's failure and not the run's end.
TEST(RankedMutexTest, TheAllowedNestingLocks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        RankedMutex history(LockRank::job_history);
        RankedMutex tokens(LockRank::job_tokens);
        {
          std::lock_guard outer(history);
          std::lock_guard inner(tokens);
        }
        { std::lock_guard alone(tokens); }
        {
          std::lock_guard outer(history);
          std::lock_guard inner(tokens);
        }
        std::fflush(stderr);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

#ifndef NDEBUG
TEST(RankedMutexDeathTest, TakingTheHistoryLockInsideTheTokenLockAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RankedMutex history(LockRank::job_history);
  RankedMutex tokens(LockRank::job_tokens);
  EXPECT_DEATH(
      {
        std::lock_guard outer(tokens);
        std::lock_guard inner(history);
      },
      "job history lock taken while holding the job token lock");
}
#endif

}  // namespace
}  // namespace tovik
