/*
 * Brings the program up step by step and answers the events that follow: a second start, a request
 * to exit and the closing of a window. `setup` loads the settings first, because the jobs,
 * windows, tray and shortcut are all built from them, and looks at the command line last.
 * `launch_request` reads that command line both for `setup` and for `on_second_instance`, so a
 * first and a second start treat the same arguments alike. `close_effect` leaves the main window's
 * exit decision to `exit_allowed`.
 */
#include "app/startup/startup.hpp"

#include <thread>

#include <fmt/format.h>

#include "app/events/events.hpp"
#include "app/settings/config_folder.hpp"
#include "app/settings/settings_file.hpp"
#include "app/startup/internal/file_arguments.hpp"
#include "app/windows/placement.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

Result<std::shared_ptr<State>> setup(StartupFramework& framework) {
  auto folder = framework.config_folder();
  if (!folder) return fail(folder.error());
  std::filesystem::path settings_path = *folder / kSettingsFileName;
  AppSettings loaded = load_settings(settings_path);

  // An unknown resource folder is no failure: the record is left out and start-up goes on.
  if (auto resources = framework.resource_folder()) {
    framework.record_pdfium_folder(*resources / "resources" / "pdfium");
  }

  // The jobs and the state share this one object, so settings exchanged through either are seen by
  // both.
  auto settings = std::make_shared<CurrentSettings>(loaded);
  auto jobs = framework.create_jobs(settings, loaded.parallel);
  auto state = std::make_shared<State>(settings_path, jobs, settings);
  // Done before the windows, the tray and the gesture thread are created, so the state is already
  // in the store when they start.
  framework.manage_state(state);

  for (const WindowProperties& window : window_properties(loaded.open_at_launch)) {
    auto created = framework.create_window(window);
    if (!created) return fail(created.error());
  }

  bool gestures = settings->with_lock([](const AppSettings& s) { return s.gestures; });
  auto tray = framework.build_tray(gestures);
  if (!tray) return fail(tray.error());

  register_startup_shortcut(framework, settings->get().shortcut);

  auto gesture = framework.start_gesture_thread();
  if (!gesture) {
    return fail(CoreError::message(fmt::format("gesture thread: {}", gesture.error().text())));
  }

  auto arguments = framework.command_line();
  auto request = launch_request(arguments, framework.working_folder());
  if (request.selection) {
    // Called even when no file was kept, since `open_selection` is also what shows the main window
    // in that case.
    framework.open_selection(std::move(request.files));
  } else if (!request.files.empty()) {
    auto started = framework.start_launch_files(std::move(request.files));
    if (!started) {
      return fail(
          CoreError::message(fmt::format("failed to spawn thread: {}", started.error().text())));
    }
  }
  return state;
}

void register_startup_shortcut(StartupFramework& framework, const std::string& shortcut) {
  if (is_blank(shortcut)) return;
  auto registered = framework.host().register_shortcut(shortcut);
  if (!registered) {
    framework.warn(kLogTarget, fmt::format("shortcut {}: {}", shortcut, registered.error().text()));
  }
}

void deliver_launch_files(Host& host, const std::vector<std::filesystem::path>& files,
                          std::chrono::milliseconds delay) {
  // Blocks the calling thread for the whole delay.
  std::this_thread::sleep_for(delay);
  (void)emit_add_files(host, files);
}

LaunchRequest launch_request(std::span<const std::string> arguments,
                             const std::filesystem::path& working_folder) {
  // The option counts only directly after the program's path; anywhere else it is taken as a file
  // name. With {"tovik", "--select", "/p/a.png"} the span passed on starts at "--select", which is
  // skipped as element 0, leaving "/p/a.png".
  if (arguments.size() >= 2 && arguments[1] == kSelectOption) {
    // The option stands where the program's path stood: file_arguments looks past it.
    return {true, file_arguments(arguments.subspan(1), working_folder)};
  }
  return {false, file_arguments(arguments, working_folder)};
}

void on_second_instance(
    WindowSet& windows, Host& host, std::span<const std::string> arguments,
    const std::filesystem::path& working_folder,
    const std::function<void(std::vector<std::filesystem::path>)>& open_selection) {
  auto request = launch_request(arguments, working_folder);
  if (request.selection) {
    // Returns before the main window is shown, so a selection does not bring it up from here.
    open_selection(std::move(request.files));
    return;
  }
  show_main_window(windows);
  if (!request.files.empty()) (void)emit_add_files(host, request.files);
}

bool exit_allowed(const Jobs& jobs, std::optional<int> exit_code) {
  // Tests whether a code is present, not its value, so an exit with code 0 goes ahead too.
  if (exit_code) return true;
  return !jobs.has_open_items();
}

CloseEffect close_effect(std::string_view label, bool tray_icon_shown, const Jobs& jobs) {
  // Jobs matter only past this line. With the tray icon missing, closing the main window gives
  // `stay` while an item is open and `exit` otherwise; any other label gives `hide`.
  if (label != kMainWindow || tray_icon_shown) return CloseEffect::hide;
  return exit_allowed(jobs, std::nullopt) ? CloseEffect::exit : CloseEffect::stay;
}

}  // namespace tovik
