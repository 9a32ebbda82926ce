// The wheel's session: opening the wheel for files in a mode, switching its mode, taking in files
// dragged over it, and closing it.
//
// The session itself lives in the State behind the wheel lock. Each operation changes it and
// builds the contents under that lock, so the files and mode sent always match, then releases the
// lock before anything is posted to the main thread, sent to the page or done to a window. Window
// work (placing, showing, focusing, hiding, the "wheel" and "wheel-hide" events) runs in tasks
// posted to the main thread, in the order the operations asked for it; the window is shown or
// hidden in a task posted after its event, so the page has the event first. A missing wheel window
// makes every operation but the session's own change do nothing; failures of window operations
// and events are ignored. Safe on any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/host/host.hpp"
#include "app/state/state.hpp"
#include "app/sync/thread_group.hpp"
#include "app/wheel/wheel_content.hpp"
#include "app/windows/desktop.hpp"

namespace tovik {

// What the wheel works with; all of it lives until the program's threads are joined. The window
// set is touched only by the tasks these operations post to the main thread. The wheel's own
// threads (the hiding after a gesture, the selection worker) are `threads`'s.
struct WheelServices {
  State& state;
  Host& host;
  Desktop& desktop;
  WindowSet& windows;
  ThreadGroup& threads;
};

// The contents for the session as it stands: its files, mode and clickable flag, the slices or
// note for them, the headline (the one file's display name, "{n} files" for several, the mode
// when there are none) and the side for the slice count.
WheelState wheel_payload(const WheelSession& session);

// Opens the wheel (again, when it is open) for the files in the mode, centred on the anchor.
// A clickable wheel is shown and given the focus; any other is shown without taking it.
void show_wheel(const WheelServices& services, std::vector<std::filesystem::path> files,
                std::string mode, LogicalPoint anchor, bool clickable);

// Switches the open wheel to another mode and refreshes it in place; a closed wheel, or the mode
// it already has, sends nothing.
void set_wheel_mode(const WheelServices& services, std::string_view mode);

// Closes the wheel: the session is no longer open nor clickable (its files and mode stay for a
// later pick), the page is told and the window hidden.
void hide_wheel(const WheelServices& services);

// Files dragged over the wheel window: the paths that name existing files become the open
// wheel's files when they differ from the stored ones; otherwise nothing is sent.
void wheel_files_entered(const WheelServices& services,
                         const std::vector<std::filesystem::path>& paths);

// The wheel window lost the focus: a clickable wheel hides, a gesture wheel stays.
void wheel_focus_lost(const WheelServices& services);

// The paths, in order, that name existing regular files (links followed) and are UTF-8, so they
// can travel to the page: folders, vanished files and unreadable entries drop out. Reads the file
// system.
std::vector<std::filesystem::path> existing_files(const std::vector<std::filesystem::path>& paths);

}  // namespace tovik
