// Where the wheel and the island go, and how the main window comes back.
//
// The wheel is centred on its anchor and kept inside the whole monitor under the anchor, 24 px
// below its top edge; the island is centred at the top of the work area of the monitor under the
// cursor, 8 px below it. A monitor's logical rectangle is its physical one divided by its scale
// factor. Every fallback keeps placement going: a failed cursor query is (0, 0), a point on no
// monitor takes the primary one, and with no monitor at all the wheel is placed unclamped and the
// island stays where it was. The pure positions are separate so that they are tested without a
// desktop. `cursor_point` and `monitor_at` are safe on any thread; the window operations run on
// the main thread.
#pragma once

#include <optional>

#include "app/windows/desktop.hpp"

namespace tovik {

inline constexpr double kWheelSide = 396;
// The side of a wheel with ten slices or more.
inline constexpr double kWideWheelSide = 524;
inline constexpr double kWheelTopMargin = 24;
inline constexpr double kIslandWidth = 400;
inline constexpr double kIslandTopGap = 8;

// The cursor in logical pixels of the monitor holding it (scale 1 when none does).
LogicalPoint cursor_point(Desktop& desktop);

// The first monitor whose logical rectangle holds the point (left and top edges inclusive),
// else the primary monitor, else none.
std::optional<Monitor> monitor_at(Desktop& desktop, double x, double y);

// The wheel's top-left corner for an anchor and a side. On an axis where the monitor is smaller
// than the wheel the clamp range is empty; the corner then stays on the monitor (its left edge,
// or 24 px below its top when that is still on it).
LogicalPoint wheel_position(const std::optional<Monitor>& monitor, LogicalPoint anchor,
                            double side);

// The island's top-left corner for its logical width, or none without a monitor.
std::optional<LogicalPoint> island_position(const std::optional<Monitor>& monitor, double width);

// Sizes the wheel to side × side and moves it into place; it is not shown here. The monitor is
// the one under the anchor, else the wheel window's own.
void place_wheel(Desktop& desktop, ShellWindow& wheel, LogicalPoint anchor, double side);

// Moves the island to the top centre of the monitor under the cursor (its width read from the
// window, 400 when it cannot be) and shows it without taking the focus.
void place_island(Desktop& desktop, ShellWindow& island);

// Un-minimises, shows and focuses the main window, when there is one.
void show_main_window(WindowSet& windows);

// A close request of a window: the window is hidden instead of closed. The windows live until
// the program ends, so no request closes one: closing the main window leaves the program in the
// tray, and an undecorated wheel or island asked to close by the window manager only hides.
void hide_on_close(WindowSet& windows, std::string_view label);

}  // namespace tovik
