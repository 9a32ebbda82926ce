/*
 * Turns physical monitor and cursor readings into logical window positions. Both placing functions
 * follow one path: take an anchor, pick its monitor with monitor_at, compute the corner in a pure
 * function, then hand that to the window. No state is kept between calls, so each placement reads
 * the desktop afresh. The wheel's visibility is left to its caller, whereas the island is shown as
 * the last step.
 */
#include "app/windows/placement.hpp"

#include <algorithm>

#include "app/events/events.hpp"

namespace tovik {
namespace {

struct LogicalRect {
  double left;
  double top;
  double right;
  double bottom;
};

// A scale factor that cannot divide (zero, negative, not a number) counts as 1.
double usable_scale(double scale) {
  return scale > 0 ? scale : 1.0;
}

LogicalRect logical_rect(const PhysicalRect& rect, double scale) {
  double s = usable_scale(scale);
  double left = rect.x / s;
  double top = rect.y / s;
  return {left, top, left + rect.width / s, top + rect.height / s};
}

// Sums in 64 bits because x plus an unsigned width can pass the int32 range, and a negative x
// would wrap in unsigned arithmetic. The right and bottom edges are exclusive, so adjoining
// monitors never both hold a point.
bool holds(const PhysicalRect& rect, PhysicalPoint point) {
  int64_t right = int64_t{rect.x} + rect.width;
  int64_t bottom = int64_t{rect.y} + rect.height;
  return point.x >= rect.x && point.x < right && point.y >= rect.y && point.y < bottom;
}

// std::clamp with an empty range is undefined; here it falls back to a position on the monitor.
double clamp_or(double value, double low, double high, double fallback) {
  if (high < low) return fallback;
  return std::clamp(value, low, high);
}

}  // namespace

LogicalPoint cursor_point(Desktop& desktop) {
  PhysicalPoint point = desktop.cursor_position().value_or(PhysicalPoint{});
  double scale = 1;
  if (auto monitors = desktop.monitors()) {
    // Compares physical with physical, since the scale to divide by is known only once the monitor
    // is found.
    auto found = std::find_if(monitors->begin(), monitors->end(),
                              [&](const Monitor& m) { return holds(m.area, point); });
    if (found != monitors->end()) scale = usable_scale(found->scale);
  }
  return {point.x / scale, point.y / scale};
}

std::optional<Monitor> monitor_at(Desktop& desktop, double x, double y) {
  if (auto monitors = desktop.monitors()) {
    for (const auto& monitor : *monitors) {
      LogicalRect r = logical_rect(monitor.area, monitor.scale);
      if (r.left <= x && x < r.right && r.top <= y && y < r.bottom) return monitor;
    }
  }
  return desktop.primary_monitor();
}

LogicalPoint wheel_position(const std::optional<Monitor>& monitor, LogicalPoint anchor,
                            double side) {
  LogicalPoint centred{anchor.x - side / 2, anchor.y - side / 2};
  if (!monitor) return centred;
  LogicalRect r = logical_rect(monitor->area, monitor->scale);
  // The margin can itself lie past the bottom of a very low monitor, so the fallback is tested
  // against the bottom edge before it is used.
  double below_top = r.top + kWheelTopMargin;
  double fallback_y = below_top < r.bottom ? below_top : r.top;
  return {clamp_or(centred.x, r.left, r.right - side, r.left),
          clamp_or(centred.y, below_top, r.bottom - side, fallback_y)};
}

std::optional<LogicalPoint> island_position(const std::optional<Monitor>& monitor, double width) {
  if (!monitor) return std::nullopt;
  double s = usable_scale(monitor->scale);
  // x is centred on the full area, so a side panel does not shift it, while y starts from the work
  // area to clear a top panel.
  return LogicalPoint{monitor->area.x / s + (monitor->area.width / s - width) / 2,
                      monitor->work_area.y / s + kIslandTopGap};
}

void place_wheel(Desktop& desktop, ShellWindow& wheel, LogicalPoint anchor, double side) {
  std::optional<Monitor> monitor = monitor_at(desktop, anchor.x, anchor.y);
  if (!monitor) monitor = wheel.current_monitor();
  LogicalPoint at = wheel_position(monitor, anchor, side);
  wheel.set_size(side, side);
  wheel.set_position(at.x, at.y);
}

void place_island(Desktop& desktop, ShellWindow& island) {
  double width = kIslandWidth;
  auto outer = island.outer_width();
  auto scale = island.scale_factor();
  // The outer width is physical: 600 at scale 1.5 is 400 logical. Unless both readings are usable,
  // the default width stands.
  if (outer && scale && *scale > 0) width = *outer / *scale;
  LogicalPoint anchor = cursor_point(desktop);
  if (auto at = island_position(monitor_at(desktop, anchor.x, anchor.y), width)) {
    island.set_position(at->x, at->y);
  }
  island.show_without_focus();
}

void show_main_window(WindowSet& windows) {
  ShellWindow* main = windows.window(kMainWindow);
  if (!main) return;
  main->unminimize();
  main->show();
  main->focus();
}

void hide_on_close(WindowSet& windows, std::string_view label) {
  if (ShellWindow* window = windows.window(label)) window->hide();
}

}  // namespace tovik
