#include "core/base/blocking_pool.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "core/base/quoted_text.hpp"

namespace tovik {
namespace {

// One series of task numbers for every pool and for run_caught, as the reports show them.
std::atomic<uint64_t> next_task_id{1};

uint64_t take_task_id() {
  return next_task_id.fetch_add(1, std::memory_order_relaxed);
}

std::optional<std::string> run_numbered(uint64_t id, PoolTask& task) {
  try {
    task();
    return std::nullopt;
  } catch (const std::exception& e) {
    return panic_report(id, e.what());
  } catch (...) {
    return panic_report(id, std::nullopt);
  }
}

// Set for the life of a pool thread: blocking steps started there run where they are.
thread_local bool on_pool_thread = false;

// One step waited for by its caller on another thread.
struct WaitedStep {
  std::mutex mutex;
  std::condition_variable ended_cv;
  std::function<void()> step;
  bool ended = false;
  std::optional<std::string> report;

  void end(std::optional<std::string> fault) {
    std::lock_guard lock(mutex);
    report = std::move(fault);
    ended = true;
    ended_cv.notify_all();
  }
};

}  // namespace

std::string panic_report(uint64_t task, std::optional<std::string_view> message) {
  if (!message) return fmt::format("task {} panicked", task);
  return fmt::format("task {} panicked with message {}", task, quoted_text(*message));
}

std::optional<std::string> run_caught(PoolTask& task) {
  return run_numbered(take_task_id(), task);
}

BlockingPool::BlockingPool(Options options) : options_(options) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  wake_.notify_all();
  // Threads leave once the queue is empty, and tasks posted meanwhile go to the queue they
  // drain; each takes itself off the list, under the lock, as the last thing it does here.
  settled_.wait(lock, [this] { return threads_.empty(); });
  lock.unlock();
  join_ended();
}

void BlockingPool::join_ended() {
  Threads ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(ended_);
  }
  // Each has left the pool's lock for good; what is left of it is its thread's own end.
  for (std::thread& thread : ended)
    thread.join();
}

Result<void> BlockingPool::post(PoolTask&& task, FaultHandler on_fault) {
  join_ended();
  Result<void> started;
  bool woken = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({take_task_id(), std::move(task), std::move(on_fault)});
    // Each idle thread takes one queued task; a task no idle thread will take gets a new thread.
    if (queue_.size() <= idle_ || stopping_) {
      woken = true;
    } else {
      std::optional<std::string> refused;
      if (threads_.size() >= options_.max_threads) {
        refused = "the pool's limit of threads is reached";
      } else {
        auto self = threads_.emplace(threads_.end());
        try {
          *self = std::thread([this, self] { serve(self); });
        } catch (const std::system_error& e) {
          threads_.erase(self);
          refused = e.code().message();
        }
      }
      woken = true;
      // With threads running, the task waits for one of them to come free; with none, nothing
      // would ever run it, so it goes back to its caller.
      if (refused && threads_.empty()) {
        task = std::move(queue_.back().task);
        queue_.pop_back();
        started =
            fail(error_from_message(fmt::format("OS can't spawn worker thread: {}", *refused)));
        woken = false;
      }
    }
  }
  if (woken) wake_.notify_one();
  return started;
}

size_t BlockingPool::thread_count() const {
  std::lock_guard lock(mutex_);
  return threads_.size();
}

void BlockingPool::wait_idle() {
  std::unique_lock lock(mutex_);
  settled_.wait(lock, [this] { return queue_.empty() && idle_ == threads_.size(); });
}

void BlockingPool::serve(Threads::iterator self) {
  on_pool_thread = true;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (queue_.empty()) {
      if (stopping_) break;
      ++idle_;
      settled_.notify_all();
      const bool woke =
          wake_.wait_for(lock, options_.idle_life, [this] { return stopping_ || !queue_.empty(); });
      --idle_;
      if (!woke) break;
      continue;
    }
    Queued queued = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    if (auto report = run_numbered(queued.id, queued.task)) {
      if (queued.on_fault) {
        queued.on_fault(std::move(*report));
      } else {
        std::fprintf(stderr, "tovik: %s\n", report->c_str());
      }
    }
    // Destroyed outside the lock: a task's captures may post again when they go.
    queued = {};
    lock.lock();
  }
  // Joined by the next post or the destructor: once moved, the thread touches nothing of the
  // pool but its own entry, which only a join reads.
  ended_.splice(ended_.end(), threads_, self);
  settled_.notify_all();
}

BlockingPool& blocking_pool() {
  static BlockingPool* pool = new BlockingPool;
  return *pool;
}

Result<void> run_on_blocking_pool(std::function<void()> step) {
  if (on_pool_thread) {
    PoolTask here = std::move(step);
    if (auto report = run_caught(here)) {
      return fail(error_from_message("Worker stopped: " + *report));
    }
    return {};
  }
  auto waited = std::make_shared<WaitedStep>();
  waited->step = std::move(step);
  PoolTask task = [waited] {
    std::function<void()> mine = std::move(waited->step);
    mine();
    mine = nullptr;
    waited->end(std::nullopt);
  };
  Result<void> posted = blocking_pool().post(
      std::move(task), [waited](std::string report) { waited->end(std::move(report)); });
  // Not queued: the step never runs.
  if (!posted) return posted;
  std::unique_lock lock(waited->mutex);
  waited->ended_cv.wait(lock, [&] { return waited->ended; });
  if (waited->report) return fail(error_from_message("Worker stopped: " + *waited->report));
  return {};
}

}  // namespace tovik
