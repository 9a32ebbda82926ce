#include "app/sync/work_pool.hpp"

#include <algorithm>
#include <utility>

namespace tovik {

WorkPool::WorkPool(size_t max_threads) : max_threads_(std::max<size_t>(max_threads, 1)) {}

WorkPool::~WorkPool() {
  std::vector<std::jthread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  wake_.notify_all();
  // jthread joins on destruction; the threads leave only once the queue is empty, and tasks
  // posted meanwhile go to the queue they drain.
  threads.clear();
}

void WorkPool::post(PostedTask task) {
  std::unique_lock lock(mutex_);
  queue_.push_back(std::move(task));
  // Each idle thread takes one queued task; a task no idle thread will take gets a new thread.
  if (!stopping_ && queue_.size() > idle_ && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { work(); });
    return;
  }
  lock.unlock();
  wake_.notify_one();
}

size_t WorkPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void WorkPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_changed_.wait(lock, [this] { return queue_.empty() && idle_ == threads_.size(); });
}

void WorkPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) return;
      ++idle_;
      idle_changed_.notify_all();
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      continue;
    }
    PostedTask task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    // Destroyed outside the lock: a task's captures may post again when they go.
    task = nullptr;
    lock.lock();
  }
}

}  // namespace tovik
