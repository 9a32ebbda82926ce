// Runs under a virtual X server (xvfb-run): windows made here with Xlib stand for the desktop's,
// and xdotool presses the button and the keys.
#include "app/x11/x11_pointer_probe.hpp"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "app/x11/testing/xdotool.hpp"
#include "core/external/program_runner.hpp"

// Xlib defines macros (None, Bool, Status) that gtest's own names would meet, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include "app/x11/testing/test_windows.hpp"

namespace tovik {
namespace {

// Each row isolates one rule: the root with no class, a desktop type whose class "Xfdesktop" is
// not in the table, classes from the table, and near misses. "thunar" and "Dolphin" differ from
// table entries only in the case of one letter, so they must come out as other.
TEST(X11WindowRoleTest, DesktopAndFileManagersByTable) {
  struct {
    bool is_root;
    bool desktop_type;
    const char* wm_class;
    WindowRole role;
  } cases[] = {
      {true, false, "", WindowRole::desktop},
      {false, true, "Xfdesktop", WindowRole::desktop},
      {false, false, "Thunar", WindowRole::file_manager},
      {false, false, "org.gnome.Nautilus", WindowRole::file_manager},
      {false, false, "dolphin", WindowRole::file_manager},
      {false, false, "thunar", WindowRole::other},
      {false, false, "Dolphin", WindowRole::other},
      {false, false, "Gimp", WindowRole::other},
      {false, false, "", WindowRole::other},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(x11_window_role(c.is_root, c.desktop_type, c.wm_class), c.role) << c.wm_class;
  }
}

using testing::xdotool;

// The fixture talks to the server over its own connection, apart from the probe's. The server
// keeps no order between requests of two connections, so each change made here has to be followed
// by XSync before the probe is asked about it.
class X11PointerProbeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This has to come before XOpenDisplay, which would otherwise be the first Xlib call of the
    // process.
    prepare_x11_threads();
    display_ = XOpenDisplay(nullptr);
    // A fatal failure here skips the test body but still runs TearDown, which is why that checks
    // for null.
    ASSERT_NE(display_, nullptr) << "these tests run under xvfb-run";
    root_ = DefaultRootWindow(display_);
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // A mapped window at (x, y), 200 × 150, with a WM_CLASS and this process's id.
  Window make_window(int x, int y, const char* wm_class, bool desktop_type = false) {
    // The border width is 0, so a window at (100, 100) covers exactly x 100 to 299 and y 100 to
    // 249; the points used by the tests are worked out from this.
    Window w = XCreateSimpleWindow(display_, root_, x, y, 200, 150, 0, 0, 0);
    // XClassHint wants writable strings, so the instance and the class each get a copy of the same
    // text.
    std::string instance = wm_class;
    std::string klass = wm_class;
    XClassHint hint{instance.data(), klass.data()};
    XSetClassHint(display_, w, &hint);
    // Xlib reads format 32 property data as an array of long, even where long has 64 bits, so the
    // id is widened before its address is passed.
    long pid = getpid();
    XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
    if (desktop_type) testing::set_window_type(display_, w, "_NET_WM_WINDOW_TYPE_DESKTOP");
    XMapWindow(display_, w);
    XSync(display_, False);
    return w;
  }

  // Waits until the probe's noted press is there or gone, as `held` says.
  static std::optional<NotedPress> wait_for_noted(X11PointerProbe& probe, bool held) {
    // The listener thread notes a press some time after xdotool returns, so the state is polled
    // rather than read once.
    for (;;) {
      std::optional<NotedPress> noted = probe.held_press();
      if (noted.has_value() == held) return noted;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void warp(int x, int y) {
    // With no source window the move is unconditional, and (x, y) counts from the root's corner.
    XWarpPointer(display_, None, root_, 0, 0, 0, 0, x, y);
    XSync(display_, False);
  }

  Display* display_ = nullptr;
  Window root_ = 0;
};

TEST_F(X11PointerProbeTest, TheWindowUnderThePointerAndItsProgram) {
  Window thunar = make_window(100, 100, "Thunar");
  Window other = make_window(400, 100, "Gimp");
  Window desktop = make_window(0, 400, "Xfdesktop", true);
  // A frame without WM_STATE holding a client with it, as under a window manager.
  Window frame = XCreateSimpleWindow(display_, root_, 700, 100, 200, 150, 0, 0, 0);
  XMapWindow(display_, frame);
  XSync(display_, False);
  // The client lands at (700, 120) on the screen, 20 pixels below the frame's top, so the point
  // (750, 150) lies in both the client and the frame.
  XReparentWindow(display_, make_window(0, 0, "Nemo"), frame, 0, 20);
  long normal = NormalState;
  Atom wm_state = XInternAtom(display_, "WM_STATE", False);
  Window client = 0;
  {
    Window root_return = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // The query makes a round trip on this connection, so the reparenting before it is already
    // done and the frame has exactly one child.
    XQueryTree(display_, frame, &root_return, &parent, &children, &count);
    ASSERT_EQ(count, 1u);
    client = children[0];
    XFree(children);
  }
  // WM_STATE holds two items, the state and the icon window; 0 means there is no icon window.
  long state[2] = {normal, 0};
  XChangeProperty(display_, client, wm_state, wm_state, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(state), 2);
  XSync(display_, False);

  auto probe = X11PointerProbe::open();
  ASSERT_NE(probe, nullptr);
  // Each window made by make_window carries this process's id, so the expected program is the test
  // binary itself; the root gets no id and must give an empty name.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename();
  struct {
    const char* name;
    int x;
    int y;
    WindowRole role;
    std::string program;
  } cases[] = {
      {"file manager", 150, 160, WindowRole::file_manager, self},
      {"another program", 450, 160, WindowRole::other, self},
      {"a desktop window", 50, 450, WindowRole::desktop, self},
      {"the root", 1000, 700, WindowRole::desktop, ""},
      {"a client inside its frame", 750, 150, WindowRole::file_manager, self},
  };
  for (const auto& c : cases) {
    warp(c.x, c.y);
    PointerSample pointer = probe->sample();
    EXPECT_EQ(pointer.x, c.x) << c.name;
    EXPECT_EQ(pointer.y, c.y) << c.name;
    WindowUnder under = probe->window_at(pointer.x, pointer.y);
    EXPECT_EQ(under.role, c.role) << c.name;
    EXPECT_EQ(under.program, c.program) << c.name;
  }

  (void)thunar;
  (void)other;
  (void)desktop;
}

// A window is looked through only when it is both override-redirect and of the DND type. The last
// two rows drop one condition each and must report the covering window itself.
TEST_F(X11PointerProbeTest, ADragIconIsLookedThroughToTheWindowBelow) {
  make_window(100, 100, "Thunar");
  auto probe = X11PointerProbe::open();
  ASSERT_NE(probe, nullptr);
  struct {
    const char* name;
    int x;
    int y;
    bool override_redirect;
    bool dnd_type;
    int icons;
    WindowRole role;
  } cases[] = {
      {"a drag icon over a file manager", 150, 150, true, true, 1, WindowRole::file_manager},
      {"two drag icons over it", 160, 160, true, true, 2, WindowRole::file_manager},
      {"a drag icon over the bare desktop", 1200, 800, true, true, 1, WindowRole::desktop},
      {"another program's menu, not of type DND", 170, 170, true, false, 1, WindowRole::other},
      {"a managed window of type DND", 180, 180, false, true, 1, WindowRole::other},
  };
  for (const auto& c : cases) {
    std::vector<Window> icons;
    for (int i = 0; i < c.icons; ++i)
      icons.push_back(testing::map_drag_icon(display_, c.x - 32 + i, c.y - 32 + i,
                                             c.override_redirect, c.dnd_type));
    EXPECT_EQ(probe->window_at(c.x, c.y).role, c.role) << c.name;
    // The icons go before the next row, so that none is left covering its point.
    for (Window icon : icons)
      XDestroyWindow(display_, icon);
    XSync(display_, False);
  }
}

TEST_F(X11PointerProbeTest, APressIsNotedWithTheWindowPressedBeforeAnythingCoversIt) {
  make_window(100, 100, "Thunar");
  auto probe = X11PointerProbe::open();
  ASSERT_NE(probe, nullptr);
  // This must hold before the first wait, which returns only once a press has been noted.
  ASSERT_TRUE(probe->notes_presses()) << "the virtual X server has XInput 2.1 or later";
  warp(150, 160);
  EXPECT_FALSE(probe->held_press());

  xdotool({"mousedown", "1"});
  // The press has to be noted before the next window is mapped, or the listener could find that
  // window under the pointer instead.
  std::optional<NotedPress> first = wait_for_noted(*probe, true);
  // Another program's window maps over the point while the button is held.
  make_window(50, 50, "Gimp");
  // The point (170, 170) lies in both windows, and the newer one is on top.
  warp(170, 170);
  std::optional<NotedPress> still = probe->held_press();
  WindowUnder now = probe->window_at(170, 170);
  // The button is let go before the checks, so a failing assertion cannot leave it held on the
  // server for later tests.
  xdotool({"mouseup", "1"});
  wait_for_noted(*probe, false);

  EXPECT_EQ(first->x, 150);
  EXPECT_EQ(first->y, 160);
  EXPECT_EQ(first->under.role, WindowRole::file_manager);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->number, first->number) << "a held press is noted once";
  EXPECT_EQ(still->under.role, WindowRole::file_manager);
  EXPECT_EQ(now.role, WindowRole::other);

  // Another button while the primary one is up notes nothing; the next press is a new one.
  xdotool({"mousedown", "3"});
  xdotool({"mouseup", "3"});
  xdotool({"mousedown", "1"});
  std::optional<NotedPress> second = wait_for_noted(*probe, true);
  xdotool({"mouseup", "1"});
  // The right button's press in between must not use up a number, so the two primary presses are
  // consecutive.
  EXPECT_EQ(second->number, first->number + 1);
  EXPECT_EQ(second->under.role, WindowRole::other);
}

TEST_F(X11PointerProbeTest, ButtonsAndModifiersAreLogical) {
  auto probe = X11PointerProbe::open();
  ASSERT_NE(probe, nullptr);
  warp(300, 300);
  EXPECT_FALSE(probe->sample().primary_down);

  xdotool({"keydown", "shift", "keydown", "ctrl", "mousedown", "1"});
  PointerSample held = probe->sample();
  // Everything is released before the checks, as the server's key and button state outlives the
  // test.
  xdotool({"mouseup", "1", "keyup", "ctrl", "keyup", "shift"});
  EXPECT_TRUE(held.primary_down);
  EXPECT_TRUE(held.shift);
  EXPECT_TRUE(held.control);
  EXPECT_FALSE(held.alt);

  xdotool({"keydown", "alt"});
  EXPECT_TRUE(probe->sample().alt);
  xdotool({"keyup", "alt"});

  // With the buttons swapped for a left hand, the right button is the primary one.
  unsigned char plain[256];
  int buttons = XGetPointerMapping(display_, plain, 256);
  ASSERT_GE(buttons, 3);
  unsigned char swapped[256];
  std::copy(plain, plain + buttons, swapped);
  // Index 0 is physical button 1 and index 2 is physical button 3, so a mapping of 1, 2, 3 becomes
  // 3, 2, 1 and the right button reports as logical button 1.
  std::swap(swapped[0], swapped[2]);
  // The server answers MappingBusy while a button to be remapped is down, so the buttons must be
  // up here and again when the plain mapping is restored.
  ASSERT_EQ(XSetPointerMapping(display_, swapped, buttons), MappingSuccess);
  XSync(display_, False);
  xdotool({"mousedown", "3"});
  bool right_is_primary = probe->sample().primary_down;
  xdotool({"mouseup", "3"});
  XSetPointerMapping(display_, plain, buttons);
  XSync(display_, False);
  // The mapping belongs to the whole server, so the result is checked only after it has been put
  // back.
  EXPECT_TRUE(right_is_primary);
}

TEST_F(X11PointerProbeTest, DragDistanceFollowsTheToolkitSetting) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  auto probe = X11PointerProbe::open();
  ASSERT_NE(probe, nullptr);
  follow_toolkit_drag_distance(*probe);
  gint distance = 0;
  g_object_get(gtk_settings_get_default(), "gtk-dnd-drag-threshold", &distance, nullptr);
  EXPECT_EQ(probe->drag_distance(), distance);
  // The first check may pass merely because the setting equals the probe's starting value of 8;
  // the change to 3 shows that it is followed. Property notification runs inside g_object_set, so
  // no main loop is needed.
  g_object_set(gtk_settings_get_default(), "gtk-dnd-drag-threshold", 3, nullptr);
  EXPECT_EQ(probe->drag_distance(), 3);
}

}  // namespace
}  // namespace tovik
