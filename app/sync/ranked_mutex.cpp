/*
 * Keeps, in debug builds, a per-thread set of held lock ranks and aborts when a lock is taken out
 * of order. RankedMutex::lock checks the wanted rank against that set, takes the mutex and then
 * adds the rank; unlock removes it. With NDEBUG only the plain mutex calls remain.
 */
#include "app/sync/ranked_mutex.hpp"

#include <cstdio>
#include <cstdlib>

namespace tovik {
namespace {

#ifndef NDEBUG
// The ranks this thread holds, one bit each.
thread_local uint32_t held_ranks = 0;

// `settings` has the value 3, so its bit is 1 << 3 = 8.
uint32_t bit(LockRank rank) {
  return uint32_t{1} << static_cast<unsigned>(rank);
}

void check_order(LockRank rank) {
  for (unsigned r = 0; r < 32; ++r) {
    if ((held_ranks & (uint32_t{1} << r)) == 0) continue;
    auto held = static_cast<LockRank>(r);
    if (!may_nest(held, rank)) {
      std::string_view outer = lock_rank_name(held);
      std::string_view inner = lock_rank_name(rank);
      std::fprintf(stderr, "lock order broken: %.*s lock taken while holding the %.*s lock\n",
                   static_cast<int>(inner.size()), inner.data(), static_cast<int>(outer.size()),
                   outer.data());
      std::abort();
    }
  }
}
#endif

}  // namespace

std::string_view lock_rank_name(LockRank rank) {
  switch (rank) {
    case LockRank::job_history:
      return "job history";
    case LockRank::job_tokens:
      return "job token";
    case LockRank::job_semaphore:
      return "job semaphore";
    case LockRank::settings:
      return "settings";
    case LockRank::wheel:
      return "wheel";
    case LockRank::settings_change:
      return "settings change";
  }
  return "unknown";
}

// Wheel inside settings passes, settings inside wheel does not, and no rank nests in itself.
bool may_nest(LockRank outer, LockRank inner) {
  if (outer == LockRank::settings_change) return inner != LockRank::settings_change;
  return (outer == LockRank::job_history && inner == LockRank::job_tokens) ||
         (outer == LockRank::settings && inner == LockRank::wheel);
}

void RankedMutex::lock() {
#ifndef NDEBUG
  // Checked before the mutex is taken, since a wrong nesting could block there for good and never
  // be reported.
  check_order(rank_);
#endif
  mutex_.lock();
#ifndef NDEBUG
  held_ranks |= bit(rank_);
#endif
}

void RankedMutex::unlock() {
#ifndef NDEBUG
  held_ranks &= ~bit(rank_);
#endif
  mutex_.unlock();
}

}  // namespace tovik
