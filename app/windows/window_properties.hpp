// The three windows the program creates at start-up, in order: main (the whole application),
// wheel (the radial chooser) and island (the activity strip), with the page each shows and its
// size and flags. Sizes are logical pixels. Pure data.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tovik {

struct LogicalSize {
  double width = 0;
  double height = 0;

  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

struct WindowProperties {
  std::string_view label;
  // The page's address relative to the pages' root, with its view parameter.
  std::string_view page;
  std::string_view title;
  LogicalSize size;
  std::optional<LogicalSize> min_size;
  bool visible = false;
  bool resizable = true;
  bool always_on_top = false;
  bool decorated = true;
  // Paints no background of its own, so only the page's drawn shapes show (where the display
  // can blend; elsewhere the window is opaque and still works).
  bool transparent = false;
  bool focus_on_show = true;
  // Whether the window may take the keyboard focus at all; one that may not is never focused,
  // not when shown, updated or clicked, and tells the window manager so.
  bool accepts_focus = true;
  bool shadow = true;
  bool in_taskbar = true;
  bool on_all_workspaces = false;
};

// The main window is visible at creation only when `open_at_launch` is on.
std::array<WindowProperties, 3> window_properties(bool open_at_launch);

}  // namespace tovik
