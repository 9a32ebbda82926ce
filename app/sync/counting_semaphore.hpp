// CountingSemaphore: the limit on how many job items work at once, with waiters that cost no
// thread.
//
// A waiter is a continuation in a FIFO queue. It is resumed, on the runner, with `true` once it
// holds a permit, or with `false` once its stop token fires while it is still queued, whichever
// comes first, and exactly once. A waiter resumed with `true` owes one `release`. Permits go to
// waiters in the order they came; a new waiter never overtakes a queued one.
//
// The semaphore is shared (std::shared_ptr) by everything that may still release into it, so a
// replaced semaphore lives on until its last holder is gone. The runner must outlive it. Safe
// for concurrent use; the continuation never runs under the semaphore's lock nor inside
// `acquire_async`, `release` or the token's `request_stop`.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "app/sync/task_runner.hpp"

namespace tovik {

class CountingSemaphore {
 public:
  // The most permits a semaphore holds; larger counts are lowered to it.
  static constexpr uint64_t kMaxPermits = (uint64_t{1} << 61) - 1;

  // Starts with `permits` permits, raised to 1 and lowered to kMaxPermits.
  CountingSemaphore(uint64_t permits, TaskRunner& runner);
  ~CountingSemaphore();

  CountingSemaphore(const CountingSemaphore&) = delete;
  CountingSemaphore& operator=(const CountingSemaphore&) = delete;

  void acquire_async(std::stop_token token, std::move_only_function<void(bool granted)> then);
  void release();

  uint64_t available() const;
  size_t waiting() const;

 private:
  struct Waiter;
  struct OnStop {
    CountingSemaphore* semaphore;
    Waiter* waiter;
    void operator()() const noexcept { semaphore->withdraw(waiter); }
  };
  struct Waiter {
    std::move_only_function<void(bool)> then;
    bool resolved = false;
    std::list<std::shared_ptr<Waiter>>::iterator place;
    std::optional<std::stop_callback<OnStop>> on_stop;
  };

  void withdraw(Waiter* waiter);
  void resume(std::shared_ptr<Waiter> waiter, bool granted);

  TaskRunner& runner_;
  mutable std::mutex mutex_;
  uint64_t permits_;
  std::list<std::shared_ptr<Waiter>> queue_;
};

}  // namespace tovik
