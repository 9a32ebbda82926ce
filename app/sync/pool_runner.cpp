#include "app/sync/pool_runner.hpp"

#include <utility>

namespace tovik {

// A posted task that tells the runner when it is gone, having run or not: its captures are
// destroyed first, since they may post again when they go.
class PoolRunner::Tracked {
 public:
  Tracked(PoolRunner& runner, PostedTask task) : runner_(&runner), task_(std::move(task)) {}
  Tracked(Tracked&& other) noexcept
      : runner_(std::exchange(other.runner_, nullptr)), task_(std::move(other.task_)) {}
  Tracked& operator=(Tracked&&) = delete;
  ~Tracked() {
    if (runner_ == nullptr) return;
    task_ = nullptr;
    runner_->task_ended();
  }

  void operator()() { task_(); }

 private:
  PoolRunner* runner_;
  PostedTask task_;
};

PoolRunner::~PoolRunner() {
  wait_idle();
}

void PoolRunner::post(PostedTask task) {
  {
    std::lock_guard lock(mutex_);
    ++open_;
  }
  // A failure leaves the task queued in a pool without threads, to run once one can start; the
  // runner still counts it.
  (void)pool_.post(Tracked(*this, std::move(task)));
}

void PoolRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return open_ == 0; });
}

void PoolRunner::task_ended() {
  std::lock_guard lock(mutex_);
  if (--open_ == 0) settled_.notify_all();
}

}  // namespace tovik
