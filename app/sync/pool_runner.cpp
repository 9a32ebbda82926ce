#include "app/sync/pool_runner.hpp"

#include <cstdio>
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

PoolRunner::PoolRunner() : own_pool_(std::make_unique<BlockingPool>()), pool_(*own_pool_) {}

PoolRunner::~PoolRunner() {
  wait_idle();
  // `own_pool_` goes next, joining its threads.
}

void PoolRunner::post(PostedTask task) {
  {
    std::lock_guard lock(mutex_);
    ++open_;
  }
  if (!post_or_keep(Tracked(*this, std::move(task)))) return;
  // A thread could start again: what was kept goes to the pool too, in order.
  for (;;) {
    PoolTask next;
    {
      std::lock_guard lock(mutex_);
      if (kept_.empty()) return;
      next = std::move(kept_.front());
      kept_.pop_front();
    }
    if (!post_or_keep(std::move(next), true)) return;
  }
}

bool PoolRunner::post_or_keep(PoolTask task, bool first) {
  if (pool_.post(std::move(task))) return true;
  {
    std::lock_guard lock(mutex_);
    if (first) {
      kept_.push_front(std::move(task));
    } else {
      kept_.push_back(std::move(task));
    }
  }
  settled_.notify_all();
  return false;
}

void PoolRunner::wait_idle() {
  std::unique_lock lock(mutex_);
  for (;;) {
    settled_.wait(lock, [this] { return open_ == 0 || !kept_.empty(); });
    if (kept_.empty()) return;
    PoolTask task = std::move(kept_.front());
    kept_.pop_front();
    lock.unlock();
    if (auto report = run_caught(task)) std::fprintf(stderr, "tovik: %s\n", report->c_str());
    // Its captures go outside the lock, since they may post again.
    task = nullptr;
    lock.lock();
  }
}

void PoolRunner::task_ended() {
  std::lock_guard lock(mutex_);
  if (--open_ == 0) settled_.notify_all();
}

}  // namespace tovik
