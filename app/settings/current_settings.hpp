// CurrentSettings: the settings in force, behind the settings lock.
//
// One is shared (std::shared_ptr) by the application state and the job registry. Readers copy
// what they need and release the lock at once; nothing is ever done while it is held. Where the
// wheel lock is needed too, this lock comes first. Safe for concurrent use.
#pragma once

#include <mutex>

#include "app/settings/app_settings.hpp"
#include "app/sync/ranked_mutex.hpp"

namespace tovik {

class CurrentSettings {
 public:
  explicit CurrentSettings(AppSettings settings) : settings_(std::move(settings)) {}

  AppSettings get() const;
  OutputSettings output() const;
  bool island() const;
  // Stores `next` and gives the settings it replaced.
  AppSettings exchange(AppSettings next);

  // Calls `read` with the settings under the lock, for a caller that must take the wheel lock
  // inside it; `read` must only copy.
  template <class F>
  auto with_lock(F&& read) const {
    std::lock_guard lock(mutex_);
    return read(settings_);
  }

 private:
  mutable RankedMutex mutex_{LockRank::settings};
  AppSettings settings_;
};

}  // namespace tovik
