// Runs under a virtual X server (xvfb-run): the gesture watcher over the real X11 probe, with a
// window made here standing for a file manager's and xdotool holding the key and the button.
#include <filesystem>
#include <stop_token>

#include <gtest/gtest.h>

#include "app/wheel/gesture.hpp"
#include "app/wheel/testing/wheel_rig.hpp"
#include "app/x11/testing/xdotool.hpp"
#include "app/x11/x11_pointer_probe.hpp"
#include "core/external/program_runner.hpp"

// Xlib's macros (None, Bool, Status) would meet gtest's names, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "app/x11/testing/test_windows.hpp"

namespace tovik {
namespace {

using testing::xdotool;

class NoWaiting final : public GestureClock {
 public:
  bool sleep_for(std::chrono::milliseconds) override { return true; }
};

TEST(X11GestureTest, AShiftDragFromAFileManagerWindowOpensAConvertWheel) {
  prepare_x11_threads();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "this test runs under xvfb-run";
  Window root = DefaultRootWindow(display);
  testing::map_class_window(display, 100, 100, "Thunar");
  auto warp = [&](int x, int y) {
    XWarpPointer(display, None, root, 0, 0, 0, 0, x, y);
    XSync(display, False);
  };
  warp(150, 150);

  testing::WheelRig rig;
  auto probe = X11PointerProbe::open();
  ASSERT_NE(probe, nullptr);
  probe->set_drag_distance(4);
  NoWaiting clock;
  std::vector<std::function<void()>> hides;
  GestureWatcher watcher(rig.services(), *probe, clock,
                         [&](std::function<void()> work) { hides.push_back(std::move(work)); });

  xdotool({"keydown", "shift", "mousedown", "1"});
  EXPECT_EQ(watcher.poll(), kHeldPollPeriod);
  warp(158, 150);
  watcher.poll();
  EXPECT_FALSE(rig.state->wheel().open) << "8 px is still a click";
  warp(159, 150);
  rig.desktop.cursor = PhysicalPoint{159, 150};
  watcher.poll();
  xdotool({"mouseup", "1", "keyup", "shift"});
  WheelSession session = rig.state->wheel();
  EXPECT_TRUE(session.open);
  EXPECT_EQ(session.mode, "convert");
  EXPECT_FALSE(session.clickable);
  EXPECT_EQ(session.anchor_x, 159);

  EXPECT_EQ(watcher.poll(), kIdlePollPeriod);
  ASSERT_EQ(hides.size(), 1u);
  hides[0]();
  EXPECT_FALSE(rig.state->wheel().open);
  XCloseDisplay(display);
}

// A quick drag out of a file manager: the drag begins, and its icon covers the pointer, before
// the watcher's first poll sees the press.
TEST(X11GestureTest, AQuickDragWhoseIconCoversThePointerOpensTheWheel) {
  prepare_x11_threads();
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr) << "this test runs under xvfb-run";
  Window root = DefaultRootWindow(display);
  testing::map_class_window(display, 100, 100, "Thunar");
  XWarpPointer(display, None, root, 0, 0, 0, 0, 150, 150);
  XSync(display, False);

  testing::WheelRig rig;
  auto probe = X11PointerProbe::open();
  ASSERT_NE(probe, nullptr);
  probe->set_drag_distance(4);
  NoWaiting clock;
  GestureWatcher watcher(rig.services(), *probe, clock, [](std::function<void()>) {});

  xdotool({"keydown", "shift", "mousedown", "1"});
  testing::map_drag_icon(display, 130, 126);
  XWarpPointer(display, None, root, 0, 0, 0, 0, 162, 158);
  XSync(display, False);
  watcher.poll();
  XWarpPointer(display, None, root, 0, 0, 0, 0, 174, 166);
  XSync(display, False);
  rig.desktop.cursor = PhysicalPoint{174, 166};
  watcher.poll();
  xdotool({"mouseup", "1", "keyup", "shift"});

  WheelSession session = rig.state->wheel();
  EXPECT_TRUE(session.open);
  EXPECT_EQ(session.mode, "convert");
  XCloseDisplay(display);
}

}  // namespace
}  // namespace tovik
