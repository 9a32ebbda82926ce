/*
 * Holds one process-wide override pointer; while it is null, platform() falls back to the system's
 * own.
 */
#include "core/external/platform.hpp"

#include <atomic>

namespace tovik {

namespace {
std::atomic<Platform*> current{nullptr};
}  // namespace

Platform& platform() {
  Platform* p = current.load(std::memory_order_acquire);
  return p ? *p : system_platform();
}

ScopedPlatform::ScopedPlatform(Platform& replacement)
    : previous_(current.exchange(&replacement, std::memory_order_acq_rel)) {}

// Restores what this scope replaced, so nested scopes must end innermost first.
ScopedPlatform::~ScopedPlatform() {
  current.store(previous_, std::memory_order_release);
}

}  // namespace tovik
