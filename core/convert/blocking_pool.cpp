#include "core/convert/blocking_pool.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/base/quoted_text.hpp"

namespace tovik {

namespace {

using namespace std::chrono_literals;

// How long an idle thread waits for new work before it ends.
constexpr auto kIdleLife = 10s;

// One step and how it ended, shared by the waiting caller and the pool thread.
struct Task {
  uint64_t id = 0;
  std::function<void()> step;
  std::mutex mutex;
  std::condition_variable ended_cv;
  bool ended = false;
  std::optional<std::string> stopped;  // the report when the step threw
};

class BlockingPool {
 public:
  Result<void> run(std::function<void()> step) {
    auto task = std::make_shared<Task>();
    task->id = next_id_.fetch_add(1, std::memory_order_relaxed);
    task->step = std::move(step);
    if (auto started = submit(task); !started) return started;
    std::unique_lock lock(task->mutex);
    task->ended_cv.wait(lock, [&] { return task->ended; });
    if (task->stopped) return fail(error_from_message("Worker stopped: " + *task->stopped));
    return {};
  }

 private:
  Result<void> submit(const std::shared_ptr<Task>& task) {
    std::unique_lock lock(mutex_);
    queue_.push_back(task);
    if (idle_ >= queue_.size()) {
      work_cv_.notify_one();
      return {};
    }
    try {
      std::thread([this] { serve(); }).detach();
      ++threads_;
    } catch (const std::system_error& e) {
      // With threads running, the step waits for one of them; with none, it would never run.
      if (threads_ == 0) {
        queue_.pop_back();
        return fail(error_from_message(
            fmt::format("OS can't spawn worker thread: {}", e.code().message())));
      }
    }
    return {};
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      const bool woke = work_cv_.wait_for(lock, kIdleLife, [&] { return !queue_.empty(); });
      --idle_;
      if (!woke) {
        --threads_;
        return;
      }
      std::shared_ptr<Task> task = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      execute(*task);
      lock.lock();
    }
  }

  static void execute(Task& task) {
    std::optional<std::string> stopped;
    try {
      task.step();
    } catch (const std::exception& e) {
      stopped = panic_report(task.id, e.what());
    } catch (...) {
      stopped = panic_report(task.id, std::nullopt);
    }
    task.step = nullptr;
    std::lock_guard lock(task.mutex);
    task.stopped = std::move(stopped);
    task.ended = true;
    task.ended_cv.notify_all();
  }

  std::atomic<uint64_t> next_id_{1};
  std::mutex mutex_;
  std::condition_variable work_cv_;
  std::deque<std::shared_ptr<Task>> queue_;
  size_t idle_ = 0;
  size_t threads_ = 0;
};

BlockingPool& blocking_pool() {
  // Never destroyed: detached threads may still wait on it while the process exits.
  static BlockingPool* pool = new BlockingPool;
  return *pool;
}

}  // namespace

std::string panic_report(uint64_t task, std::optional<std::string_view> message) {
  if (!message) return fmt::format("task {} panicked", task);
  return fmt::format("task {} panicked with message {}", task, quoted_text(*message));
}

Result<void> run_on_blocking_pool(std::function<void()> step) {
  return blocking_pool().run(std::move(step));
}

}  // namespace tovik
