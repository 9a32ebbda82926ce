// State: the application's one shared record.
//
// It holds the settings file's path (fixed for the run), the job registry, the settings in force
// (behind the settings lock) and the wheel's session (behind the wheel lock). It is built once at
// start-up, before any window, tray item or command can reach it, and lives until the process
// ends. The two locks are short-held and not recursive; where both are needed the settings lock
// comes first. Safe for concurrent use.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/jobs/jobs.hpp"
#include "app/settings/current_settings.hpp"
#include "app/sync/ranked_mutex.hpp"

namespace tovik {

// The wheel's stored state. At creation it is closed: no files, no mode, anchored at (0, 0).
struct WheelSession {
  std::vector<std::filesystem::path> files;
  // "convert", "tools", or anything else for the actions.
  std::string mode;
  double anchor_x = 0;
  double anchor_y = 0;
  // Takes clicks and keys and hides when it loses the focus (the selection wheel).
  bool clickable = false;
  bool open = false;
  // A slice was picked since the wheel was last opened.
  bool picked = false;

  friend bool operator==(const WheelSession&, const WheelSession&) = default;
};

class State {
 public:
  State(std::filesystem::path settings_path, std::shared_ptr<Jobs> jobs,
        std::shared_ptr<CurrentSettings> settings);

  const std::filesystem::path& settings_path() const { return settings_path_; }
  const std::shared_ptr<Jobs>& jobs() const { return jobs_; }
  CurrentSettings& settings() const { return *settings_; }

  // Held by a settings change from its exchange to its announcement, so that two changes never
  // write the file at once and the file ends as the last change left the settings. It is the
  // outermost lock: every other may be taken inside it.
  RankedMutex& settings_change_mutex() { return settings_change_mutex_; }

  WheelSession wheel() const;
  // Calls `change` with the session under the wheel lock; it must only read or change the
  // session.
  template <class F>
  auto with_wheel(F&& change) {
    std::lock_guard lock(wheel_mutex_);
    return change(wheel_);
  }

 private:
  const std::filesystem::path settings_path_;
  const std::shared_ptr<Jobs> jobs_;
  const std::shared_ptr<CurrentSettings> settings_;
  RankedMutex settings_change_mutex_{LockRank::settings_change};
  mutable RankedMutex wheel_mutex_{LockRank::wheel};
  WheelSession wheel_;
};

}  // namespace tovik
