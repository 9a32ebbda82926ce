/*
 * Checks the wheel and island regions against plain geometry. Each test builds a region, passes it
 * through expect_well_formed, then samples points near its edges with region_holds. The wheel's
 * disc and the island's panel also have their region_area compared with the exact area, within a
 * tolerance for the steps that whole pixels make along a curve.
 */
#include "app/windows/window_shapes.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Every rectangle inside the window and none overlapping another: the toolkit's regions take
// them as they are, and an overlap would count twice in the area checks below.
void expect_well_formed(const WindowRegion& region, double width, double height, const char* name) {
  for (size_t i = 0; i < region.size(); ++i) {
    const RegionRect& r = region[i];
    EXPECT_TRUE(r.x >= 0 && r.y >= 0 && r.width > 0 && r.height > 0 && r.x + r.width <= width &&
                r.y + r.height <= height)
        << name << " rect " << i;
    // Starting past i meets each pair once and never sets a rectangle against itself.
    for (size_t j = i + 1; j < region.size(); ++j) {
      const RegionRect& o = region[j];
      // One must end at or before the other's start on either axis. Equality counts as apart, so
      // rows that touch, such as y 0 to 1 and y 1 to 2, pass.
      bool apart = r.x + r.width <= o.x || o.x + o.width <= r.x || r.y + r.height <= o.y ||
                   o.y + o.height <= r.y;
      EXPECT_TRUE(apart) << name << " rects " << i << " and " << j;
    }
  }
}

TEST(WindowShapesTest, TheWheelTakesItsDiscAndNothingOutsideIt) {
  struct {
    const char* name;
    double side;
    size_t slices;
    double radius;
  } cases[] = {
      {"no slices: the hub", 396, 0, 59},
      {"one ring", 396, 9, 182},
      {"two rings", 524, 10, 246},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wheel_drawn_radius(c.slices), c.radius) << c.name;
    WindowRegion disc = wheel_region(c.side, c.slices);
    expect_well_formed(disc, c.side, c.side, c.name);
    const double centre = c.side / 2;
    // The full circle is the right measure because each disc fits its window: 182 against a half
    // side of 198, and 246 against 262.
    const double area = std::numbers::pi * c.radius * c.radius;
    EXPECT_NEAR(static_cast<double>(region_area(disc)), area, area * 0.01) << c.name;
    EXPECT_TRUE(region_holds(disc, centre, centre)) << c.name;
    // Just inside and just outside the rim, straight out and on the diagonal.
    for (double angle : {0.0, std::numbers::pi / 4, std::numbers::pi}) {
      // Angles run clockwise from the top, since y grows downwards: 0 gives (0, -1) and pi gives
      // (0, 1).
      const double dx = std::sin(angle);
      const double dy = -std::cos(angle);
      EXPECT_TRUE(
          region_holds(disc, centre + dx * (c.radius - 1.5), centre + dy * (c.radius - 1.5)))
          << c.name << " inside at " << angle;
      EXPECT_FALSE(
          region_holds(disc, centre + dx * (c.radius + 1.5), centre + dy * (c.radius + 1.5)))
          << c.name << " outside at " << angle;
    }
    EXPECT_FALSE(region_holds(disc, 1, 1)) << c.name << ": the window's corner";
  }
}

TEST(WindowShapesTest, ADiscLargerThanItsWindowIsCutToIt) {
  // The circle reaches 10 px past each side, yet the corner point below is about 70 px from the
  // centre, beyond the radius of 60.
  WindowRegion disc = disc_region(100, 60);
  expect_well_formed(disc, 100, 100, "cut disc");
  EXPECT_TRUE(region_holds(disc, 99.5, 50));
  EXPECT_TRUE(region_holds(disc, 50, 0.5));
  EXPECT_FALSE(region_holds(disc, 0.5, 0.5)) << "the corner is still outside the circle";
  EXPECT_TRUE(disc_region(396, 0).empty());
  EXPECT_TRUE(disc_region(0, 50).empty());
}

TEST(WindowShapesTest, TheIslandTakesItsPanelWithRoundCorners) {
  struct {
    const char* name;
    double height;
    double x;
    double y;
    bool held;
  } cases[] = {
      {"middle of a row", 56, 200, 26, true},
      {"left of the panel", 56, 3, 26, false},
      {"right of the panel", 56, 396.5, 26, false},
      {"panel's left edge", 56, 4.5, 26, true},
      {"round top-left corner", 56, 6, 1, false},
      {"top edge past the corner", 56, 30, 0.5, true},
      {"round bottom-right corner", 56, 394, 50.5, false},
      {"room below the panel", 56, 200, 53, false},
      {"last row of the panel", 56, 200, 51.5, true},
      {"tallest window: cut to it", 420, 200, 419.5, false},
      {"tallest window: panel's end", 420, 200, 415.5, true},
      // The outline's bounding box spans the window, whose last row is otherwise all room.
      {"last row's first pixel", 56, 0.5, 55.5, true},
      {"last row beside it", 56, 1.5, 55.5, false},
  };
  for (const auto& c : cases) {
    // In a window 400 wide the panel spans x 4 to 396. It ends at y 52 for a height of 56, and at
    // 416 for 420.
    WindowRegion panel = island_region(400, c.height);
    expect_well_formed(panel, 400, c.height, c.name);
    EXPECT_EQ(region_holds(panel, c.x, c.y), c.held) << c.name;
  }
  // The corners take away what a quarter circle leaves of its square, four times.
  const double corners = (4 - std::numbers::pi) * kIslandPanelRadius * kIslandPanelRadius;
  const double area = kIslandPanelWidth * 120 - corners;
  // The corners take about 415 px, so the tolerance is about 21: square corners would fail, while
  // the single pixel in the last row fits within it.
  EXPECT_NEAR(static_cast<double>(region_area(island_region(400, 124))), area, corners * 0.05);
}

TEST(WindowShapesTest, AShortPanelRoundsToHalfItsHeight) {
  // The radius of 50 is held to 10, half the height, so (1, 1) lies about 12.7 px from the
  // corner's centre at (10, 10), outside the curve.
  WindowRegion pill = rounded_rect_region(0, 0, 100, 20, 50, 100, 20);
  expect_well_formed(pill, 100, 20, "pill");
  EXPECT_TRUE(region_holds(pill, 50, 0.5));
  EXPECT_TRUE(region_holds(pill, 0.5, 10));
  EXPECT_FALSE(region_holds(pill, 1, 1));
  EXPECT_TRUE(rounded_rect_region(0, 0, 100, 0, 10, 100, 20).empty());
}

}  // namespace
}  // namespace tovik
