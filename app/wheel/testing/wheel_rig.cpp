/*
 * Wires the fakes into a State and a WheelServices, so that wheel operations run without a real
 * desktop and their window work waits for the test.
 */
#include "app/wheel/testing/wheel_rig.hpp"

#include "app/events/events.hpp"
#include "app/jobs/testing/fake_work.hpp"

namespace tovik::testing {
namespace {

std::unique_ptr<State> make_state(const std::shared_ptr<FakeHost>& host, ManualRunner& runner,
                                  const std::shared_ptr<CurrentSettings>& settings) {
  auto jobs = create_jobs({host, settings, &runner, std::make_shared<FakeWork>()}, 2);
  return std::make_unique<State>("/conf/settings.json", jobs, settings);
}

}  // namespace

// Members are built in the order the header declares them: host, windows and runner exist before
// the state and window pointers that use them, and `services_`, which refers to them, comes last.
WheelRig::WheelRig()
    : settings(std::make_shared<CurrentSettings>(default_settings_for(2))),
      state(make_state(host, runner, settings)),
      wheel_(&windows.add(std::string(kWheelWindow))),
      main_(&windows.add(std::string(kMainWindow))),
      services_{*state, *host, desktop, windows, threads} {
  // The host is asked whether a window exists and the window set hands it out, so both must know
  // the names.
  host->add_window(std::string(kWheelWindow));
  host->add_window(std::string(kMainWindow));
  desktop.monitor_list = std::vector<Monitor>{make_monitor(0, 0, 1920, 1080)};
  desktop.primary = make_monitor(0, 0, 1920, 1080);
}

std::vector<nlohmann::json> WheelRig::wheel_events() const {
  std::vector<nlohmann::json> out;
  for (const auto& payload : host->payloads(kWheelEvent))
    out.push_back(nlohmann::json::parse(payload));
  return out;
}

}  // namespace tovik::testing
