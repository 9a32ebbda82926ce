// PointerProbe: what the drag-gesture watcher reads of the pointer and of the window under it,
// behind an interface a windowing system implements (this build: X11, `X11PointerProbe`).
//
// Positions are physical pixels of the whole screen. The primary button is the logical one, so a
// left-handed mapping of the buttons needs no step of the caller's. Queries never fail their
// caller: a failed pointer query reads as the button up at (0, 0), a window whose program cannot
// be named has the empty program. Implementations are safe to call from the watcher's own thread
// while the toolkit runs on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovik {

struct PointerSample {
  int32_t x = 0;
  int32_t y = 0;
  bool primary_down = false;
  bool shift = false;
  bool control = false;
  bool alt = false;
};

// What the window under a point is to the gestures: they start only on the desktop or in a
// file manager's window.
enum class WindowRole : uint8_t { other, desktop, file_manager };

struct WindowUnder {
  WindowRole role = WindowRole::other;
  // The file name of the window's program ("thunar"), or empty when it cannot be known.
  std::string program;
};

// A press of the primary button as the probe noted it the moment it happened: where the pointer
// was and the window there. A press first seen at a later poll may already have started another
// program's drag, whose icon then covers the pointer; the window noted here is the one pressed.
struct NotedPress {
  // Counts the presses noted, so that a watcher takes each one once.
  uint64_t number = 0;
  int32_t x = 0;
  int32_t y = 0;
  WindowUnder under;
};

class PointerProbe {
 public:
  virtual ~PointerProbe() = default;
  // The pointer's position, its primary button and the modifier keys, in one query.
  virtual PointerSample sample() = 0;
  // The top-level window under the point.
  virtual WindowUnder window_at(int32_t x, int32_t y) = 0;
  // The press holding the primary button down now, as noted when it went down; none while the
  // button is up, before the press has been noted, or where the system does not tell of presses
  // as they happen (the watcher then looks at the window under the pointer itself).
  virtual std::optional<NotedPress> held_press() = 0;
  // The system's drag distance in physical pixels: how far the pointer may move before a press
  // becomes a drag.
  virtual int drag_distance() = 0;
};

}  // namespace tovik
