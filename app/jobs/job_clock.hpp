// JobClock: the two clocks of the job registry, behind an interface so that tests set the time.
//
// The monotonic clock spaces the "jobs" events; the wall clock stamps when jobs start and end,
// in milliseconds since the Unix epoch. Implementations are safe on any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

namespace tovik {

class JobClock {
 public:
  virtual ~JobClock() = default;
  virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
  virtual std::chrono::system_clock::time_point wall_now() const = 0;
};

// The system's clocks.
std::shared_ptr<const JobClock> system_job_clock();

// Whole milliseconds since the Unix epoch, rounded down; a time before 1970 gives 0.
uint64_t unix_millis(std::chrono::system_clock::time_point time);

}  // namespace tovik
