/*
 * Runs the placement functions against fakes that record window operations as strings, so a
 * comparison covers the numbers, the order of the calls and the absence of further ones. The
 * table-driven tests build a fresh desktop and window for each row, so no row sees another's
 * calls, and print the row's name on failure. The pure wheel_position is also called directly for
 * monitors too small for the wheel.
 */
#include "app/windows/placement.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/windows/testing/fake_desktop.hpp"

namespace tovik {
namespace {

using testing::FakeDesktop;
using testing::FakeWindow;
using testing::FakeWindowSet;
using testing::make_monitor;

// Adjoins kRight at x = 1920, so that column tests which of the two owns a shared edge.
const Monitor kLeft = make_monitor(0, 0, 1920, 1080);
// The 32 px top panel makes the work area start at y = 32, which moves the island but not the
// wheel.
const Monitor kRight = make_monitor(1920, 0, 2560, 1440, 1, 32);
// Its logical size is 1280 × 720, so mixing up physical and logical pixels changes the expected
// numbers.
const Monitor kScaled = make_monitor(0, 0, 1920, 1080, 1.5);
const Monitor kSmall = make_monitor(0, 0, 300, 300);

TEST(PlacementTest, WheelIsCentredOnItsAnchorAndKeptOnTheMonitor) {
  // Near the right edge, 1910 - 198 = 1712 is clamped to 1920 - 396 = 1524. At scale 1.5 the
  // limits are 1280 - 396 = 884 and 720 - 396 = 324. The anchor (-500, -500) is on no monitor, so
  // the primary one clamps it to (0, 24).
  struct {
    const char* name;
    std::vector<Monitor> monitors;
    std::optional<Monitor> primary;
    // The wheel window's own monitor, consulted only when neither the list nor the primary gives
    // one.
    std::optional<Monitor> own;
    LogicalPoint anchor;
    double side;
    LogicalPoint expected;
  } cases[] = {
      {"inside", {kLeft}, kLeft, {}, {960, 540}, 396, {762, 342}},
      {"10 px from the right edge", {kLeft}, kLeft, {}, {1910, 500}, 396, {1524, 302}},
      {"at the very top", {kLeft}, kLeft, {}, {500, 0}, 396, {302, 24}},
      {"wide wheel in the corner", {kLeft}, kLeft, {}, {1910, 1075}, 524, {1396, 556}},
      {"outside every monitor", {kLeft, kRight}, kLeft, {}, {-500, -500}, 396, {0, 24}},
      {"second monitor's left edge", {kLeft, kRight}, kLeft, {}, {1930, 300}, 396, {1920, 102}},
      {"scale 1.5 clamps in logical pixels", {kScaled}, kScaled, {}, {1270, 710}, 396, {884, 324}},
      {"monitor smaller than the wheel", {kSmall}, kSmall, {}, {150, 150}, 396, {0, 24}},
      {"no monitor: the wheel's own", {}, {}, kLeft, {1910, 0}, 396, {1524, 24}},
      {"no monitor at all: unclamped", {}, {}, {}, {100, 50}, 396, {-98, -148}},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.monitor_list = c.monitors;
    desktop.primary = c.primary;
    FakeWindow wheel;
    wheel.monitor = c.own;
    place_wheel(desktop, wheel, c.anchor, c.side);
    // Size comes before position, and a recorded show would fail the row, since placing must not
    // show the wheel.
    std::vector<std::string> expected{fmt::format("size {}x{}", c.side, c.side),
                                      fmt::format("position {},{}", c.expected.x, c.expected.y)};
    EXPECT_EQ(wheel.calls, expected) << c.name;
  }
}

TEST(PlacementTest, AnEmptyClampRangeStillKeepsTheCornerOnTheMonitor) {
  // 20 px high: not even the top margin fits, so the wheel's corner stays at the top.
  Monitor strip = make_monitor(100, 200, 1000, 20);
  // y has the empty range 224 to -176 and falls back to 200; x = 600 - 198 = 402 is within 100 to
  // 704 and stays.
  EXPECT_EQ(wheel_position(strip, {600, 210}, 396), (LogicalPoint{402, 200}));
  Monitor narrow = make_monitor(100, 0, 200, 2000);
  // Here x is the empty axis, 100 to -224, and takes the left edge, while y = 1000 - 262 = 738 is
  // within its range.
  EXPECT_EQ(wheel_position(narrow, {150, 1000}, 524), (LogicalPoint{100, 738}));
}

// In the shared-edge row kScaled is listed first, so an inclusive right edge would divide 1920 by
// 1.5 and give 1280 instead of 1920.
TEST(PlacementTest, CursorPointIsLogicalOnTheMonitorHoldingIt) {
  struct {
    const char* name;
    std::optional<PhysicalPoint> cursor;
    std::optional<std::vector<Monitor>> monitors;
    LogicalPoint expected;
  } cases[] = {
      {"scale 1", PhysicalPoint{300, 150}, std::vector{kLeft}, {300, 150}},
      {"scale 1.5", PhysicalPoint{300, 150}, std::vector{kScaled}, {200, 100}},
      {"right edge belongs to the next monitor",
       PhysicalPoint{1920, 10},
       std::vector{kScaled, kRight},
       {1920, 10}},
      {"on no monitor", PhysicalPoint{-30, 60}, std::vector{kScaled}, {-30, 60}},
      {"no monitor list", PhysicalPoint{300, 150}, std::nullopt, {300, 150}},
      {"cursor query fails", std::nullopt, std::vector{kScaled}, {0, 0}},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.cursor = c.cursor;
    desktop.monitor_list = c.monitors;
    EXPECT_EQ(cursor_point(desktop), c.expected) << c.name;
  }
}

TEST(PlacementTest, IslandIsCentredAtTheTopOfTheMonitorUnderTheCursor) {
  struct {
    const char* name;
    std::vector<Monitor> monitors;
    PhysicalPoint cursor;
    // Physical pixels, divided by the window's own `scale` below rather than by the monitor's.
    std::optional<uint32_t> outer;
    std::optional<double> scale;
    // The complete call list: without a monitor there is no position entry, yet the island is
    // still shown.
    std::vector<std::string> expected;
  } cases[] = {
      {"second monitor, panel at the top",
       {kLeft, kRight},
       {2000, 10},
       400,
       1.0,
       {"position 3000,40", "show without focus"}},
      {"first monitor",
       {kLeft, kRight},
       {10, 10},
       480,
       1.0,
       {"position 720,8", "show without focus"}},
      {"width unreadable counts as 400",
       {kLeft},
       {10, 10},
       std::nullopt,
       1.0,
       {"position 760,8", "show without focus"}},
      {"scale unreadable counts as 400",
       {kLeft},
       {10, 10},
       800,
       std::nullopt,
       {"position 760,8", "show without focus"}},
      {"scale 1.5", {kScaled}, {10, 10}, 600, 1.5, {"position 440,8", "show without focus"}},
      {"no monitor keeps the place", {}, {10, 10}, 400, 1.0, {"show without focus"}},
  };
  // With a readable width of 480 the first monitor gives (1920 - 480) / 2 = 720. At scale 1.5, 600
  // becomes 400 and x is (1280 - 400) / 2 = 440.
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.monitor_list = c.monitors;
    desktop.cursor = c.cursor;
    FakeWindow island;
    island.outer = c.outer;
    island.scale = c.scale;
    place_island(desktop, island);
    EXPECT_EQ(island.calls, c.expected) << c.name;
  }
}

TEST(PlacementTest, MainWindowComesBackAndClosingOnlyHides) {
  FakeWindowSet windows;
  show_main_window(windows);  // no window: nothing to do, nothing fails
  hide_on_close(windows, "main");
  FakeWindow& main = windows.add("main");
  FakeWindow& wheel = windows.add("wheel");
  hide_on_close(windows, "main");
  show_main_window(windows);
  // The hide comes from the close request before the window is brought back, and un-minimising
  // precedes showing and focusing.
  EXPECT_EQ(main.calls, (std::vector<std::string>{"hide", "unminimize", "show", "focus"}));
  hide_on_close(windows, "wheel");
  EXPECT_EQ(wheel.calls, std::vector<std::string>{"hide"});
}

}  // namespace
}  // namespace tovik
