/*
 * Keeps two clocks as atomic nanosecond counts that stand still until `advance` adds to them, and
 * turns each count into a time point on every read.
 */
#include "app/jobs/testing/fake_job_clock.hpp"

namespace tovik::testing {

FakeJobClock::FakeJobClock()
    : monotonic_ns_(int64_t{5'000'000'000'000}), wall_ns_(int64_t{1'800'000'000'000} * 1'000'000) {}

std::chrono::steady_clock::time_point FakeJobClock::monotonic_now() const {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::nanoseconds(monotonic_ns_.load())));
}

std::chrono::system_clock::time_point FakeJobClock::wall_now() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::nanoseconds(wall_ns_.load())));
}

void FakeJobClock::advance(std::chrono::nanoseconds step) {
  monotonic_ns_.fetch_add(step.count());
  // A step of -5 moves only the monotonic count. The two adds are separate, so a reader may see
  // one clock moved before the other.
  if (step.count() > 0) wall_ns_.fetch_add(step.count());
}

uint64_t FakeJobClock::wall_millis() const {
  return unix_millis(wall_now());
}

}  // namespace tovik::testing
