/*
 * One mutex guards the count and the closed flag, and waiters recheck both after each wake.
 */
#include "core/picture/internal/row_gate.hpp"

namespace tovik::picture_internal {

void RowGate::publish(uint32_t count) {
  {
    std::lock_guard lock(mutex_);
    if (count <= ready_) return;
    ready_ = count;
  }
  changed_.notify_all();
}

void RowGate::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
}

bool RowGate::wait_for(uint32_t count) const {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return ready_ >= count || closed_; });
  // Closed with 32 rows ready, a wait for 16 still gives true, for 48 false.
  return ready_ >= count;
}

}  // namespace tovik::picture_internal
