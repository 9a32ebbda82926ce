// X11PointerProbe: the pointer probe over X11, on a display connection of its own so that the
// gesture thread never shares the toolkit's.
//
// One XQueryPointer gives the position, the logical buttons (so a left-handed button mapping
// needs no step) and the modifiers. The window under a point is the top-level client window
// there: the child of the root holding the point, or the window below it that carries WM_STATE
// (the window manager's frame holds the client). A drag icon (an override-redirect window of type
// _NET_WM_WINDOW_TYPE_DND) is no program's window: the window below it is the one under the
// point. Its role comes from `x11_window_role`, its program from _NET_WM_PID and /proc/PID/exe.
//
// Where the server has XInput 2.1 or later, a thread of the probe's, on a connection of its own,
// hears the raw button events on the root window, which come whatever window holds the pointer
// or a grab, and notes each press of the primary button with the window under the pointer then,
// before the program pressed can start a drag (`held_press`).
//
// Errors of the probe's connections (a window gone between two requests) are caught and read as
// "nothing there"; errors of other connections go on to the handler that was installed before.
// Safe for concurrent use.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/wheel/pointer_probe.hpp"

namespace tovik {

// Makes Xlib safe for threads; must come before any other Xlib call of the process, the
// toolkit's included, so start-up calls it first.
void prepare_x11_threads();

// The file-manager windows, by the class part of WM_CLASS (case matters).
inline constexpr std::string_view kFileManagerClasses[] = {
    "Nautilus", "org.gnome.Nautilus", "Thunar", "Pcmanfm", "Caja", "Nemo", "dolphin",
};

// The root window and windows of type _NET_WM_WINDOW_TYPE_DESKTOP are the desktop; a window whose
// WM_CLASS class is in the table is a file manager's; anything else is another program's.
WindowRole x11_window_role(bool is_root, bool desktop_type, std::string_view wm_class);

// The file name of a process's executable, or empty when it cannot be read.
std::string process_program_name(int64_t pid);

class X11PointerProbe final : public PointerProbe {
 public:
  // Opens the display by name (none: $DISPLAY); none when it cannot be opened.
  static std::unique_ptr<X11PointerProbe> open(const char* display_name = nullptr);
  ~X11PointerProbe() override;
  X11PointerProbe(const X11PointerProbe&) = delete;
  X11PointerProbe& operator=(const X11PointerProbe&) = delete;

  PointerSample sample() override;
  WindowUnder window_at(int32_t x, int32_t y) override;
  std::optional<NotedPress> held_press() override;
  int drag_distance() override { return drag_distance_.load(std::memory_order_relaxed); }

  // The toolkit's drag distance, which only the main thread may read; 8 until it is set.
  void set_drag_distance(int distance) {
    drag_distance_.store(distance, std::memory_order_relaxed);
  }

  // Whether presses are noted as they happen (the server has XInput 2.1 or later).
  bool notes_presses() const { return listener_ != nullptr; }

  struct Connection;
  class PressListener;

 private:
  explicit X11PointerProbe(std::unique_ptr<Connection> connection);
  // The listener heard a button go down or up: the primary button's state is read now.
  void note_buttons();

  std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  std::atomic<int> drag_distance_{8};
  std::mutex press_mutex_;
  std::optional<NotedPress> held_;
  uint64_t noted_presses_ = 0;
  std::unique_ptr<PressListener> listener_;
};

// Keeps the probe's drag distance at GTK's gtk-dnd-drag-threshold setting, now and whenever it
// changes. Main thread only, after the toolkit started; the probe must outlive the toolkit's
// settings object (both live as long as the program).
void follow_toolkit_drag_distance(X11PointerProbe& probe);

}  // namespace tovik
