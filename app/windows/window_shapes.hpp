// What the wheel and the island draw, as regions of their windows: the only part that shows and
// takes the pointer.
//
// The wheel draws a disc centred in its square window: the hub alone while it has no slices,
// else its rings, with room for a hovered slice nudged outward (the same 10 px past the outer
// ring that still hits a slice). The island draws one panel with round corners, 392 px wide and
// centred, from the window's top to 4 px above its bottom (the room the page asks for beyond the
// panel). A region is a list of rectangles in logical pixels of the window, rows of a curved
// edge merged where they are equal, inside the window. Pure functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tovik {

struct RegionRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;

  friend bool operator==(const RegionRect&, const RegionRect&) = default;
};

using WindowRegion = std::vector<RegionRect>;

inline constexpr double kHubRadius = 58;
// How far past the outer ring the wheel still draws and takes the pointer.
inline constexpr double kWheelHoverMargin = 10;
inline constexpr double kIslandPanelWidth = 392;
inline constexpr double kIslandPanelRadius = 22;
// The room below the panel in the height the island page asks for.
inline constexpr double kIslandPanelRoom = 4;

// The disc of `radius` centred in a square window of `side`; empty for a radius of zero or less.
WindowRegion disc_region(double side, double radius);

// A rectangle with corners rounded to `radius` (at most half its shorter side), cut to a window
// of width × height.
WindowRegion rounded_rect_region(double x, double y, double width, double height, double radius,
                                 double window_width, double window_height);

// The outer radius of what the wheel draws for its slice count.
double wheel_drawn_radius(size_t slices);

// The wheel's disc in its window of `side` for its slice count.
WindowRegion wheel_region(double side, size_t slices);

// The island's panel in its window of width × height, and one pixel at the start of the
// window's last row.
WindowRegion island_region(double width, double height);

// The number of logical pixels a region covers, rectangles never overlapping.
int64_t region_area(const WindowRegion& region);

// Whether the point (x, y) of the window lies in the region.
bool region_holds(const WindowRegion& region, double x, double y);

}  // namespace tovik
