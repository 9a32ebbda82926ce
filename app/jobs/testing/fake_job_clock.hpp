// FakeJobClock: clocks that move only when a test moves them. Safe on any thread.
#pragma once

#include <atomic>
#include <chrono>

#include "app/jobs/job_clock.hpp"

namespace tovik::testing {

class FakeJobClock final : public JobClock {
 public:
  // Both clocks start at a fixed, arbitrary moment (the wall clock at 1,800,000,000,000 ms).
  FakeJobClock();

  std::chrono::steady_clock::time_point monotonic_now() const override;
  std::chrono::system_clock::time_point wall_now() const override;

  // Moves both clocks forward (or the monotonic one backward, with a negative step).
  void advance(std::chrono::nanoseconds step);
  uint64_t wall_millis() const;

 private:
  std::atomic<int64_t> monotonic_ns_;
  std::atomic<int64_t> wall_ns_;
};

}  // namespace tovik::testing
