/*
 * Each method here holds the settings mutex for one copy or swap, so callers work on a snapshot
 * that a later `exchange` cannot alter.
 */
#include "app/settings/current_settings.hpp"

#include <mutex>
#include <utility>

namespace tovik {

AppSettings CurrentSettings::get() const {
  std::lock_guard lock(mutex_);
  // The copy is complete before the guard unlocks.
  return settings_;
}

OutputSettings CurrentSettings::output() const {
  std::lock_guard lock(mutex_);
  return settings_.output;
}

bool CurrentSettings::island() const {
  std::lock_guard lock(mutex_);
  return settings_.island;
}

AppSettings CurrentSettings::exchange(AppSettings next) {
  std::lock_guard lock(mutex_);
  std::swap(settings_, next);
  return next;
}

}  // namespace tovik
