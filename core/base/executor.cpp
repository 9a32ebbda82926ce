#include "core/base/executor.hpp"

#include <algorithm>
#include <exception>

namespace tovik {

namespace {

// About a millisecond of one core's multiply-adds: below this a second thread is not worth waking.
constexpr double kCostPerThread = 2.0e6;

}  // namespace

// One call of `run`: the jobs, who may still join, and what went wrong. Lives on the caller's
// stack; workers reach it only while it is queued or while they are counted in `inside`.
struct Executor::Batch {
  size_t count = 0;
  const std::function<void(size_t)>* job = nullptr;
  const std::stop_token* stop = nullptr;
  std::atomic<size_t> next{0};
  std::atomic<bool> halted{false};
  std::atomic<bool> cancelled{false};
  // Both under the executor's lock.
  size_t seats = 0;
  size_t inside = 0;
  std::mutex error_lock;
  std::exception_ptr error;
};

Executor::Executor(size_t workers) : planned_(workers) {}

void Executor::start_workers() {
  std::call_once(started_, [this] {
    try {
      workers_.reserve(planned_);
      for (size_t i = 0; i < planned_; ++i)
        workers_.emplace_back([this] { work_loop(); });
    } catch (...) {
      // Fewer workers than wished for: the ones that started and the callers share all the jobs.
    }
    workers_started_.store(workers_.size(), std::memory_order_release);
  });
}

Executor::~Executor() {
  {
    std::lock_guard hold(lock_);
    stopping_ = true;
  }
  wake_.notify_all();
  workers_.clear();  // joins
}

void Executor::work_on(Batch& batch) {
  for (;;) {
    if (batch.halted.load(std::memory_order_relaxed)) return;
    if (batch.stop->stop_requested()) {
      batch.cancelled.store(true, std::memory_order_relaxed);
      batch.halted.store(true, std::memory_order_relaxed);
      return;
    }
    const size_t i = batch.next.fetch_add(1, std::memory_order_relaxed);
    if (i >= batch.count) return;
    jobs_started_.fetch_add(1, std::memory_order_relaxed);
    try {
      (*batch.job)(i);
    } catch (...) {
      std::lock_guard hold(batch.error_lock);
      if (!batch.error) batch.error = std::current_exception();
      batch.halted.store(true, std::memory_order_relaxed);
      return;
    }
  }
}

void Executor::work_loop() {
  std::unique_lock hold(lock_);
  for (;;) {
    wake_.wait(hold, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Batch* batch = waiting_.front();
    ++batch->inside;
    if (--batch->seats == 0) waiting_.pop_front();
    hold.unlock();
    work_on(*batch);
    hold.lock();
    if (--batch->inside == 0) left_.notify_all();
  }
}

Result<void> Executor::run(size_t count, size_t parallel, const std::stop_token& stop,
                           const std::function<void(size_t)>& job) {
  if (count == 0) return {};
  Batch batch;
  batch.count = count;
  batch.job = &job;
  batch.stop = &stop;
  const size_t wanted = std::min({parallel > 0 ? parallel - 1 : 0, planned_, count - 1});
  if (wanted > 0) start_workers();
  // Only a call that started the workers may read how many there are.
  const size_t helpers = wanted > 0 ? std::min(wanted, workers_.size()) : 0;
  if (helpers > 0) {
    {
      std::lock_guard hold(lock_);
      batch.seats = helpers;
      waiting_.push_back(&batch);
    }
    if (helpers == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }
  work_on(batch);
  if (helpers > 0) {
    std::unique_lock hold(lock_);
    // No worker may join once the caller is done: the jobs are all taken or stopped.
    if (batch.seats > 0) std::erase(waiting_, &batch);
    left_.wait(hold, [&] { return batch.inside == 0; });
  }
  if (batch.error) std::rethrow_exception(batch.error);
  if (batch.cancelled.load(std::memory_order_relaxed)) return fail(CoreError::cancelled());
  return {};
}

const std::shared_ptr<Executor>& shared_executor() {
  static const std::shared_ptr<Executor> executor =
      std::make_shared<Executor>(std::max(1u, std::thread::hardware_concurrency()) - 1);
  return executor;
}

size_t parallelism_for(const Executor& executor, double cost) {
  if (!(cost > kCostPerThread)) return 1;
  const double wanted = cost / kCostPerThread;
  const size_t most = executor.concurrency();
  return wanted >= static_cast<double>(most) ? most : static_cast<size_t>(wanted);
}

}  // namespace tovik
