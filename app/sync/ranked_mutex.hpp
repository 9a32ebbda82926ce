// RankedMutex: a mutex that knows its place in the application's lock order.
//
// The application's locks may nest only in three ways: the job registry's token lock inside its
// history lock, the state's wheel lock inside its settings lock, and any lock inside the one that
// puts changes of the settings one after another (it is held while a change is saved and
// applied, and is the outermost lock there is). Every other pair is never held together. In debug
// builds each thread keeps the set of ranks it holds, and taking a lock that breaks the order (or
// one of a rank already held: none is recursive) prints both ranks and aborts, so a wrong nesting
// fails the first test that runs it instead of deadlocking one day. Release builds check nothing.
// Meets the Lockable requirements (std::lock_guard, unique_lock).
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>

namespace tovik {

enum class LockRank : uint8_t {
  job_history,
  job_tokens,
  job_semaphore,
  settings,
  wheel,
  settings_change,
};

std::string_view lock_rank_name(LockRank rank);

// Whether `inner` may be taken while `outer` is held.
bool may_nest(LockRank outer, LockRank inner);

class RankedMutex {
 public:
  explicit RankedMutex(LockRank rank) : rank_(rank) {}

  RankedMutex(const RankedMutex&) = delete;
  RankedMutex& operator=(const RankedMutex&) = delete;

  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  const LockRank rank_;
};

}  // namespace tovik
