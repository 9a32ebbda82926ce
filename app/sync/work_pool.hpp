// WorkPool: the runner of job items, a pool of threads that grows with the work at hand.
//
// Item work blocks (a decoder, an external program), so the pool starts a thread whenever a task
// arrives and none is idle, up to `max_threads`; beyond that tasks wait in a FIFO queue. Idle
// threads stay for the next task. While the pool is being destroyed no thread is added. Items that
// wait for a permit of their semaphore are not tasks yet and take no thread. The destructor runs
// every task still queued, then joins the threads; it must not run on one of them. Safe for
// concurrent use.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/sync/task_runner.hpp"

namespace tovik {

class WorkPool final : public TaskRunner {
 public:
  explicit WorkPool(size_t max_threads);
  ~WorkPool() override;

  WorkPool(const WorkPool&) = delete;
  WorkPool& operator=(const WorkPool&) = delete;

  void post(PostedTask task) override;

  // The threads started so far.
  size_t thread_count() const;

  // Blocks until no task is queued or running, for tests and for an orderly end.
  void wait_idle();

 private:
  void work();

  const size_t max_threads_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_changed_;
  std::deque<PostedTask> queue_;
  size_t idle_ = 0;
  bool stopping_ = false;
  std::vector<std::jthread> threads_;
};

}  // namespace tovik
