// What the windows' placement asks of the desktop and of one window, behind interfaces a
// toolkit implements: the cursor, the monitors with their work areas and scale factors, and the
// ordinary window operations.
//
// Monitors and the cursor are in physical pixels, as the toolkit reports them; every size and
// position handed to a window is logical (physical divided by the monitor's scale factor). Window
// operations never fail their caller: a window that refuses is the toolkit's to ignore.
// `Desktop` may be asked from any thread; a `ShellWindow` only on the main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/windows/window_shapes.hpp"

namespace tovik {

struct PhysicalPoint {
  int32_t x = 0;
  int32_t y = 0;
};

struct PhysicalRect {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct Monitor {
  std::optional<std::string> name;
  PhysicalRect area;
  // The part of the monitor that panels and docks leave free.
  PhysicalRect work_area;
  double scale = 1;
};

struct LogicalPoint {
  double x = 0;
  double y = 0;

  friend bool operator==(const LogicalPoint&, const LogicalPoint&) = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  // The cursor, or none when the query fails.
  virtual std::optional<PhysicalPoint> cursor_position() = 0;
  // The monitors in the toolkit's order, or none when the list cannot be had.
  virtual std::optional<std::vector<Monitor>> monitors() = 0;
  virtual std::optional<Monitor> primary_monitor() = 0;
};

class ShellWindow {
 public:
  virtual ~ShellWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual void unminimize() = 0;
  // Shows the window above all others without taking the keyboard focus from anyone.
  virtual void show_without_focus() = 0;
  virtual void set_size(double width, double height) = 0;
  virtual void set_position(double x, double y) = 0;
  // The outer width in physical pixels and the scale factor of the window's monitor, or none
  // when they cannot be read.
  virtual std::optional<uint32_t> outer_width() = 0;
  virtual std::optional<double> scale_factor() = 0;
  // The monitor the window is on, as the toolkit reports it.
  virtual std::optional<Monitor> current_monitor() = 0;
  // Whether the window is shown (asked to be, even before the window manager has mapped it).
  virtual bool is_shown() = 0;
  // The part of the window its page draws, in logical pixels of the window: only it shows and
  // takes the pointer (so where the screen cannot blend a see-through window, no opaque square
  // shows around it). Until it is set, all of the window does.
  virtual void set_drawn_region(const WindowRegion& region) = 0;
  // The page is about to draw something else at width × height. When the window is shown at
  // another size, it shows none of its page from now until the page has drawn at the new size:
  // only its own dark, or nothing where the screen blends. A window resized while shown would
  // otherwise show the page's last drawing, cut to the new outline or moved with the window, for
  // as long as the page takes to draw again. Call it before the size, place and outline.
  virtual void conceal_until_drawn_at(double width, double height) = 0;
};

// The program's windows by label ("main", "wheel", "island"); none for a label without one.
// Main thread only.
class WindowSet {
 public:
  virtual ~WindowSet() = default;
  virtual ShellWindow* window(std::string_view label) = 0;
};

}  // namespace tovik
