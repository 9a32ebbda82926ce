// The program's life cycle over the desktop framework: start-up in its fixed order, the exit
// check, the launch files and the second start's hand-over.
//
// `setup` runs once on the main thread when the event loop is ready: the settings (defaults when
// settings.json is missing or unreadable), the PDF renderer's folder, the job registry and the
// `State`, the windows main, wheel and island, the tray, the global shortcut, the gesture thread
// and, when the command line named files, their delivery to the main page 800 ms later. The
// framework is an interface so that the order and the failures are tested without a display;
// the desktop build implements it over its toolkit. A command line of a file manager's selection
// (`--select`) opens the wheel for it instead, once everything else has started.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/host.hpp"
#include "app/jobs/jobs.hpp"
#include "app/settings/current_settings.hpp"
#include "app/state/state.hpp"
#include "app/windows/desktop.hpp"
#include "app/windows/window_properties.hpp"
#include "core/base/result.hpp"

namespace tovik {

inline constexpr std::chrono::milliseconds kLaunchFilesDelay{800};
// The logging target of the program's one log record, the shortcut warning.
inline constexpr std::string_view kLogTarget = "tovik_lib";

// What start-up asks of the framework, in the order it asks. Main thread only.
class StartupFramework {
 public:
  virtual ~StartupFramework() = default;
  virtual Host& host() = 0;
  // The program's configuration folder, or the framework's error when it cannot be determined.
  virtual Result<std::filesystem::path> config_folder() = 0;
  // The folder of the program's own files, when known.
  virtual std::optional<std::filesystem::path> resource_folder() = 0;
  // Records where the PDF renderer is looked for first; only the first call counts.
  virtual void record_pdfium_folder(const std::filesystem::path& folder) = 0;
  virtual std::shared_ptr<Jobs> create_jobs(std::shared_ptr<CurrentSettings> settings,
                                            uint64_t parallel) = 0;
  // Hands the state to the framework's store, where every holder of the application reaches it.
  virtual void manage_state(std::shared_ptr<State> state) = 0;
  virtual Result<void> create_window(const WindowProperties& window) = 0;
  // The tray icon and its menu, the "Drag Gestures" item checked as given.
  virtual Result<void> build_tray(bool gestures_checked) = 0;
  virtual void warn(std::string_view target, std::string_view message) = 0;
  virtual Result<void> start_gesture_thread() = 0;
  // The process's command line (program path first) and the folder it was started in.
  virtual std::vector<std::string> command_line() = 0;
  virtual std::filesystem::path working_folder() = 0;
  // Starts a thread, stopped and joined when the program ends, that runs `deliver_launch_files`
  // with these files.
  virtual Result<void> start_launch_files(std::vector<std::filesystem::path> files) = 0;
  // Opens the clickable convert wheel at the cursor for a file manager's selection, or shows the
  // main window when none of its files is usable; returns at once.
  virtual void open_selection(std::vector<std::filesystem::path> files) = 0;
};

// The command-line option a file manager's action starts the program with: every argument after
// it is a file of the file manager's selection.
inline constexpr std::string_view kSelectOption = "--select";

// What a command line asks for: files for the main page, or, with `--select` as its first
// argument, the wheel for a file manager's selection. The files are kept as `file_arguments`
// keeps them (an argument after `--select` is a file whatever it looks like).
struct LaunchRequest {
  bool selection = false;
  std::vector<std::filesystem::path> files;
};
LaunchRequest launch_request(std::span<const std::string> arguments,
                             const std::filesystem::path& working_folder);

// Start-up in its fixed order; the first failing step ends it with its error (the configuration
// folder, a window, the tray, the gesture thread or the launch-file thread), the ones after it
// not run. Gives the state it built.
Result<std::shared_ptr<State>> setup(StartupFramework& framework);

// Registers the shortcut text as it stands unless it is blank; a refusal becomes the warning
// "shortcut {}: {}" and start-up goes on.
void register_startup_shortcut(StartupFramework& framework, const std::string& shortcut);

// The body of the launch-file thread: waits, then sends the files to the main page as
// "add-files" (a send that fails is dropped). It does not show the main window.
void deliver_launch_files(Host& host, const std::vector<std::filesystem::path>& files,
                          std::chrono::milliseconds delay = kLaunchFilesDelay);

// The second start's hand-over, in the running copy on the main thread: the main window comes
// back, and the files of the new command line, resolved in the new start's working folder, go to
// the main page. A file manager's selection (`--select`) goes to `open_selection` instead, which
// opens the wheel for it or shows the main window.
void on_second_instance(
    WindowSet& windows, Host& host, std::span<const std::string> arguments,
    const std::filesystem::path& working_folder,
    const std::function<void(std::vector<std::filesystem::path>)>& open_selection);

// Whether a request to end the event loop goes ahead: one with an exit code always does (the
// tray's quit cancels the jobs first); one without only while no item is queued or running, of
// a job in the list or of one its bound pushed out.
bool exit_allowed(const Jobs& jobs, std::optional<int> exit_code);

// What a close request of a window comes to. The main window is hidden while the tray's icon is
// shown, which brings it back and quits; without the icon a hidden program could be neither
// reached nor quit, so closing the main window is an exit request without a code: it goes ahead
// when `exit_allowed` lets it through, and the window stays otherwise. The wheel and the island
// only hide.
enum class CloseEffect { hide, exit, stay };
CloseEffect close_effect(std::string_view label, bool tray_icon_shown, const Jobs& jobs);

}  // namespace tovik
