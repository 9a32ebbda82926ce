// PoolRunner: the application's TaskRunner, over the process's pool of blocking threads.
//
// Every posted task is a task of its own on the pool (`blocking_pool()`), which starts a thread
// for it unless one is idle. A job item that blocks for minutes holds one thread and keeps no
// other task waiting: the task commands, the semaphore's continuations and the registry's
// deferred events run at once, however many items are running, and the engine's blocking steps
// run on the item's own thread.
//
// The runner counts what was posted through it. `wait_idle` blocks until those tasks, and those
// they posted in turn, have ended (for tests and for an orderly end), and the destructor waits
// the same way, so no task outlives the runner. Neither may be called from one of its own tasks.
// A task that throws ends as the pool's report on standard error. Safe for concurrent use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "app/sync/task_runner.hpp"
#include "core/base/blocking_pool.hpp"

namespace tovik {

class PoolRunner final : public TaskRunner {
 public:
  // Over the process's pool.
  PoolRunner() : PoolRunner(blocking_pool()) {}
  explicit PoolRunner(BlockingPool& pool) : pool_(pool) {}
  ~PoolRunner() override;

  PoolRunner(const PoolRunner&) = delete;
  PoolRunner& operator=(const PoolRunner&) = delete;

  void post(PostedTask task) override;

  void wait_idle();

 private:
  class Tracked;
  void task_ended();

  BlockingPool& pool_;
  std::mutex mutex_;
  std::condition_variable settled_;
  // Posted and not yet ended (its captures destroyed included).
  size_t open_ = 0;
};

}  // namespace tovik
