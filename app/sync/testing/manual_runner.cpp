/*
 * Keeps posted tasks in a locked FIFO queue and runs them on the thread that calls run_one or
 * run_all.
 */
#include "app/sync/testing/manual_runner.hpp"

#include <utility>

namespace tovik::testing {

ManualRunner::~ManualRunner() {
  run_all();
}

void ManualRunner::post(PostedTask task) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(task));
}

bool ManualRunner::run_one() {
  PostedTask task;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    task = std::move(queue_.front());
    queue_.pop_front();
  }
  // Run with the lock released, since the task may itself call post.
  task();
  return true;
}

size_t ManualRunner::run_all() {
  size_t count = 0;
  while (run_one())
    ++count;
  return count;
}

size_t ManualRunner::queued() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace tovik::testing
