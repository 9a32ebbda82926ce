#include "core/picture/internal/parallel_jobs.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tovik::picture_internal {

namespace {

// About a millisecond of one core's multiply-adds: below this a thread is not worth starting.
constexpr double kCostPerThread = 2.0e6;

}  // namespace

size_t threads_for(double cost) {
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  if (!(cost > kCostPerThread)) return 1;
  const double wanted = cost / kCostPerThread;
  return wanted >= static_cast<double>(cores) ? cores : static_cast<size_t>(wanted);
}

void run_jobs(size_t count, size_t threads, const std::function<void(size_t)>& job) {
  if (count == 0) return;
  threads = std::clamp<size_t>(threads, 1, count);
  if (threads == 1) {
    for (size_t i = 0; i < count; ++i)
      job(i);
    return;
  }

  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::exception_ptr first_error;
  std::mutex error_lock;
  auto work = [&] {
    for (;;) {
      const size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count || failed.load(std::memory_order_relaxed)) return;
      try {
        job(i);
      } catch (...) {
        std::lock_guard lock(error_lock);
        if (!first_error) first_error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
        return;
      }
    }
  };

  {
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(threads - 1);
      for (size_t t = 1; t < threads; ++t)
        helpers.emplace_back(work);
    } catch (...) {
      // Fewer threads than wished for (or none): the ones that started and this one share all.
    }
    work();
  }  // joins the helpers
  if (first_error) std::rethrow_exception(first_error);
}

}  // namespace tovik::picture_internal
