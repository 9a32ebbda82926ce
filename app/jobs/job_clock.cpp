/*
 * Backs the clock interface with the standard steady and system clocks, handed out as one shared
 * instance, and turns wall-clock times into unsigned milliseconds.
 */
#include "app/jobs/job_clock.hpp"

namespace tovik {
namespace {

class SystemJobClock final : public JobClock {
 public:
  std::chrono::steady_clock::time_point monotonic_now() const override {
    return std::chrono::steady_clock::now();
  }
  std::chrono::system_clock::time_point wall_now() const override {
    return std::chrono::system_clock::now();
  }
};

}  // namespace

std::shared_ptr<const JobClock> system_job_clock() {
  static const auto clock = std::make_shared<const SystemJobClock>();
  return clock;
}

uint64_t unix_millis(std::chrono::system_clock::time_point time) {
  auto since = time.time_since_epoch();
  // Tested before the cast, which would wrap a negative count to a huge unsigned number.
  if (since.count() < 0) return 0;
  return static_cast<uint64_t>(std::chrono::floor<std::chrono::milliseconds>(since).count());
}

}  // namespace tovik
