/*
 * Takes over the parts built at start-up and copies out the wheel's session.
 */
#include "app/state/state.hpp"

#include <utility>

namespace tovik {

State::State(std::filesystem::path settings_path, std::shared_ptr<Jobs> jobs,
             std::shared_ptr<CurrentSettings> settings)
    : settings_path_(std::move(settings_path)),
      jobs_(std::move(jobs)),
      settings_(std::move(settings)) {}

WheelSession State::wheel() const {
  std::lock_guard lock(wheel_mutex_);
  // The copy is finished before the lock is released.
  return wheel_;
}

}  // namespace tovik
