// The parts of the desktop shell that plug into the program: the tray icon and its menu, the
// global shortcut, the wheel's contents and the gesture thread.
//
// Each is a slot; `default_shell_parts` holds the real ones: the tray (Ayatana AppIndicator) and
// the global shortcut (an X11 key grab), whose menu choice and press open the selection wheel, the
// tray's "Quit Tovik" on its accelerator in the main window too, the wheel's session and the
// gesture thread (wheel_parts.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "app/commands/shell.hpp"
#include "app/pages/bridge_messages.hpp"
#include "app/tray/shortcut_service.hpp"
#include "app/wheel/wheel_content.hpp"
#include "core/base/result.hpp"

namespace tovik {

class DesktopProgram;

// The wheel's part of Shell: what it offers, its mode and hiding it. Main thread.
class WheelService {
 public:
  virtual ~WheelService() = default;
  virtual WheelContent wheel_content(const std::vector<std::filesystem::path>& files,
                                     std::string_view mode) = 0;
  virtual void set_wheel_mode(std::string_view mode) = 0;
  virtual void hide_wheel() = 0;
  // A file manager's selection handed over on the command line: the clickable convert wheel at
  // the cursor, or the main window when none of the files is usable.
  virtual void open_selection(std::vector<std::filesystem::path> files) = 0;
};

struct ShellParts {
  // Builds the tray icon and its menu on the main thread during start-up, the "Drag Gestures"
  // item checked as given; a failure ends start-up.
  std::function<Result<void>(DesktopProgram& program, bool gestures_checked)> build_tray;
  // Whether the tray's icon is shown, so that a hidden main window can be brought back and the
  // program quit from it; false before the tray is built.
  std::function<bool()> tray_icon_shown;
  // Starts the gesture thread during start-up; a failure ends start-up.
  std::function<Result<void>(DesktopProgram& program)> start_gesture_thread;
  // Made once the program exists (its windows are not yet).
  std::function<std::unique_ptr<ShortcutService>(DesktopProgram& program)> make_shortcuts;
  std::function<std::unique_ptr<WheelService>(DesktopProgram& program)> make_wheel;
  // A file drag over a window (the wheel's drag-enter, with the drag's files once they are read),
  // on the main thread before the page hears of it. Other window events are the window's GTK
  // signals (`program.windows().find("wheel")->gtk_window()`).
  std::function<void(DesktopProgram& program, std::string_view label, DropKind kind,
                     const std::vector<std::filesystem::path>& paths)>
      on_file_drag;
};

ShellParts default_shell_parts();

}  // namespace tovik
