#include "app/windows/window_shapes.hpp"

#include <algorithm>
#include <cmath>

namespace tovik {
namespace {

struct Span {
  int32_t left = 0;
  int32_t right = 0;
};

// Rows top to bottom, each cut to [0, width) by `span(row centre)`; equal neighbouring rows
// become one rectangle, so a disc of radius 246 takes a few hundred rectangles rather than 492.
template <typename SpanAt>
WindowRegion rows_region(double top, double bottom, double width, double height, SpanAt span_at) {
  WindowRegion region;
  const auto first = static_cast<int32_t>(std::max(0.0, std::round(top)));
  const auto last = static_cast<int32_t>(std::min(std::floor(height), std::round(bottom)));
  const auto limit = static_cast<int32_t>(std::floor(width));
  for (int32_t row = first; row < last; ++row) {
    Span span = span_at(row + 0.5);
    span.left = std::max(span.left, 0);
    span.right = std::min(span.right, limit);
    if (span.right <= span.left) continue;
    if (!region.empty()) {
      RegionRect& above = region.back();
      if (above.y + above.height == row && above.x == span.left &&
          above.x + above.width == span.right) {
        ++above.height;
        continue;
      }
    }
    region.push_back({span.left, row, span.right - span.left, 1});
  }
  return region;
}

int32_t to_pixel(double value) {
  return static_cast<int32_t>(std::lround(value));
}

}  // namespace

WindowRegion disc_region(double side, double radius) {
  if (!(radius > 0) || !(side > 0)) return {};
  const double c = side / 2;
  return rows_region(c - radius, c + radius, side, side, [&](double y) {
    const double dy = y - c;
    if (std::abs(dy) >= radius) return Span{};
    const double dx = std::sqrt(radius * radius - dy * dy);
    return Span{to_pixel(c - dx), to_pixel(c + dx)};
  });
}

WindowRegion rounded_rect_region(double x, double y, double width, double height, double radius,
                                 double window_width, double window_height) {
  if (!(width > 0) || !(height > 0)) return {};
  const double r = std::clamp(radius, 0.0, std::min(width, height) / 2);
  return rows_region(y, y + height, window_width, window_height, [&](double row) {
    // How far the curve of a corner lies inside the straight edge on this row.
    double dy = 0;
    if (row < y + r) dy = y + r - row;
    if (row > y + height - r) dy = row - (y + height - r);
    const double inset = dy > 0 ? r - std::sqrt(std::max(0.0, r * r - dy * dy)) : 0;
    return Span{to_pixel(x + inset), to_pixel(x + width - inset)};
  });
}

double wheel_drawn_radius(size_t slices) {
  // The hub's ring is 2 px wide, half of it outside the hub.
  if (slices == 0) return kHubRadius + 1;
  // The outer ring's radius as the wheel page draws it: two rings past nine slices.
  const double outer_ring = slices > 9 ? 236 : 172;
  return outer_ring + kWheelHoverMargin;
}

WindowRegion wheel_region(double side, size_t slices) {
  return disc_region(side, wheel_drawn_radius(slices));
}

WindowRegion island_region(double width, double height) {
  WindowRegion region =
      rounded_rect_region((width - kIslandPanelWidth) / 2, 0, kIslandPanelWidth,
                          height - kIslandPanelRoom, kIslandPanelRadius, width, height);
  // GTK's GL drawing of a shaped window (how the composited page reaches it, at least on Mesa's
  // software GL) lets through only the outline's bounding box turned upside down in the window:
  // with the room below the panel left out, the panel's top rows, as many as that room, stayed
  // undrawn. One pixel in the window's last row, at its left edge beside the panel, makes the
  // box the window's full height; the page is clear there.
  const auto last_row = static_cast<int32_t>(std::floor(height)) - 1;
  if (!region.empty() && region.back().y + region.back().height <= last_row) {
    region.push_back({0, last_row, 1, 1});
  }
  return region;
}

int64_t region_area(const WindowRegion& region) {
  int64_t area = 0;
  for (const RegionRect& r : region)
    area += int64_t{r.width} * r.height;
  return area;
}

bool region_holds(const WindowRegion& region, double x, double y) {
  return std::any_of(region.begin(), region.end(), [&](const RegionRect& r) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  });
}

}  // namespace tovik
