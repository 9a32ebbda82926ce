// The wheel's parts of the desktop program: the wheel's services over app/wheel, the selection
// roads for the tray, the shortcut and the command line, and the gesture thread over the X11
// pointer probe.
//
// The session's operations need the program's State, which start-up builds; before it exists
// they do nothing. Main thread unless a function says otherwise.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "app/pages/bridge_messages.hpp"
#include "app/wheel/wheel_session.hpp"
#include "core/base/result.hpp"

namespace tovik {

class DesktopProgram;

// The wheel's services in the program, once its State exists. Any thread.
std::optional<WheelServices> wheel_services(DesktopProgram& program);

// A file manager's selection handed over on the command line: the clickable convert wheel at the
// cursor, or the main window when none of the files is usable.
void open_program_given_selection(DesktopProgram& program,
                                  std::vector<std::filesystem::path> files);

// What the tray's wheel item and the global shortcut call: the wheel for the file manager's
// selection, or the main window. Returns at once. Any thread.
void open_program_selection_wheel(DesktopProgram& program);

// Files dragged over the wheel window, once the drag's files are read, become the open wheel's
// (so a gesture wheel, opened without files, shows their choices); other windows' and other
// events' are the page's alone.
void wheel_file_drag(DesktopProgram& program, std::string_view label, DropKind kind,
                     const std::vector<std::filesystem::path>& paths);

// Starts the thread "tovik-gesture" over its own display connection, the drag distance kept at
// the toolkit's, and hides a clickable wheel when its window loses the focus. Without a second
// connection the program goes on without gestures and says so once. Start-up, after the windows.
Result<void> start_program_gesture_thread(DesktopProgram& program);

}  // namespace tovik
