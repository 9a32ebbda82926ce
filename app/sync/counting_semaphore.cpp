#include "app/sync/counting_semaphore.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace tovik {

CountingSemaphore::CountingSemaphore(uint64_t permits, TaskRunner& runner)
    : runner_(runner), permits_(std::clamp<uint64_t>(permits, 1, kMaxPermits)) {}

CountingSemaphore::~CountingSemaphore() {
  // Waiters still queued are dropped unresumed; their stop callbacks go with them (each waits
  // for a call of its own that is running on another thread, which finds the waiter resolved).
  std::list<std::shared_ptr<Waiter>> left;
  {
    std::lock_guard lock(mutex_);
    for (auto& waiter : queue_)
      waiter->resolved = true;
    left.swap(queue_);
  }
}

void CountingSemaphore::acquire_async(std::stop_token token,
                                      std::move_only_function<void(bool)> then) {
  auto waiter = std::make_shared<Waiter>();
  waiter->then = std::move(then);
  // Decided under the lock: once queued, the waiter is a release's to resolve at any moment.
  bool granted_now = false;
  {
    std::lock_guard lock(mutex_);
    if (permits_ > 0 && queue_.empty()) {
      --permits_;
      waiter->resolved = true;
      granted_now = true;
    } else {
      waiter->place = queue_.insert(queue_.end(), waiter);
    }
  }
  if (granted_now) {
    resume(std::move(waiter), true);
    return;
  }
  // Registered outside the lock: a token that has already fired calls `withdraw` right here.
  // The local `waiter` keeps the waiter alive even if a release resumes it meanwhile.
  waiter->on_stop.emplace(std::move(token), OnStop{this, waiter.get()});
}

void CountingSemaphore::release() {
  std::vector<std::shared_ptr<Waiter>> granted;
  {
    std::lock_guard lock(mutex_);
    if (permits_ < kMaxPermits) ++permits_;
    while (permits_ > 0 && !queue_.empty()) {
      auto waiter = std::move(queue_.front());
      queue_.pop_front();
      waiter->resolved = true;
      --permits_;
      granted.push_back(std::move(waiter));
    }
  }
  for (auto& waiter : granted)
    resume(std::move(waiter), true);
}

void CountingSemaphore::withdraw(Waiter* waiter) {
  std::shared_ptr<Waiter> owned;
  {
    std::lock_guard lock(mutex_);
    if (waiter->resolved) return;
    waiter->resolved = true;
    owned = std::move(*waiter->place);
    queue_.erase(waiter->place);
  }
  // Running inside the waiter's own stop callback, so the waiter must not be destroyed here:
  // `resume` hands the last reference to the runner.
  resume(std::move(owned), false);
}

void CountingSemaphore::resume(std::shared_ptr<Waiter> waiter, bool granted) {
  runner_.post([waiter = std::move(waiter), granted]() mutable {
    auto then = std::move(waiter->then);
    // Unregisters the stop callback first (waiting for it if it is running elsewhere), so that
    // nothing of the waiter is touched once the continuation runs.
    waiter.reset();
    then(granted);
  });
}

uint64_t CountingSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

size_t CountingSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace tovik
