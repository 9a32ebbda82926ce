// PoolRunner: the application's TaskRunner, over a pool of blocking threads of its own.
//
// Every posted task is a task of its own on the pool, which starts a thread for it unless one is
// idle. A job item that blocks for minutes holds one thread and keeps no other task waiting: the
// task commands, the semaphore's continuations and the registry's deferred events run at once,
// however many items are running, and the engine's blocking steps run on the item's own thread.
//
// The runner counts what was posted through it. `wait_idle` blocks until those tasks, and those
// they posted in turn, have ended (for tests and for an orderly end), and the destructor waits
// the same way and then joins the pool's threads, so no task and no thread outlives the runner.
// Neither may be called from one of its own tasks. A task the pool has no thread for (the system
// refuses every one) is kept: the next post that starts a thread posts it again, and `wait_idle`
// runs what is still kept on its own thread, so nothing posted is lost and the wait ends. A task
// that throws ends as the pool's report on standard error. Safe for concurrent use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>

#include "app/sync/task_runner.hpp"
#include "core/base/blocking_pool.hpp"

namespace tovik {

class PoolRunner final : public TaskRunner {
 public:
  // Over a pool of its own.
  PoolRunner();
  // Over `pool`, which must outlive the runner.
  explicit PoolRunner(BlockingPool& pool) : pool_(pool) {}
  ~PoolRunner() override;

  PoolRunner(const PoolRunner&) = delete;
  PoolRunner& operator=(const PoolRunner&) = delete;

  void post(PostedTask task) override;

  void wait_idle();

 private:
  class Tracked;
  void task_ended();
  // Posts `task` to the pool, or keeps it (`first`: before what is kept already) when the pool has
  // no thread for it; true when posted.
  bool post_or_keep(PoolTask task, bool first = false);

  std::unique_ptr<BlockingPool> own_pool_;
  BlockingPool& pool_;
  std::mutex mutex_;
  std::condition_variable settled_;
  // Posted and not yet ended (its captures destroyed included), kept ones too.
  size_t open_ = 0;
  // Tasks the pool had no thread for, in the order they came.
  std::deque<PoolTask> kept_;
};

}  // namespace tovik
