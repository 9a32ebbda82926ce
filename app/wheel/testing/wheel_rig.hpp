// WheelRig: the wheel's services over fakes for tests: a FakeHost and a FakeWindowSet that both
// have the wheel and main windows, a FakeDesktop with one 1920 × 1080 monitor, and a State with
// default settings. Posted window work runs when the test calls `run_posted`.
#pragma once

#include <memory>

#include "app/host/testing/fake_host.hpp"
#include "app/state/state.hpp"
#include "app/sync/testing/manual_runner.hpp"
#include "app/wheel/wheel_session.hpp"
#include "app/windows/testing/fake_desktop.hpp"

namespace tovik::testing {

class WheelRig {
 public:
  WheelRig();

  const WheelServices& services() const { return services_; }
  FakeWindow& wheel_window() { return *wheel_; }
  FakeWindow& main_window() { return *main_; }
  // The payloads of the "wheel" events sent so far, as JSON.
  std::vector<nlohmann::json> wheel_events() const;
  // Runs the posted window work until none is left (work may post more); gives how much ran.
  size_t run_posted() {
    size_t ran = 0;
    while (size_t now = host->run_posted())
      ran += now;
    return ran;
  }

  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
  FakeDesktop desktop;
  FakeWindowSet windows;
  ManualRunner runner;
  std::shared_ptr<CurrentSettings> settings;
  std::unique_ptr<State> state;
  ThreadGroup threads;

 private:
  FakeWindow* wheel_ = nullptr;
  FakeWindow* main_ = nullptr;
  WheelServices services_;
};

}  // namespace tovik::testing
