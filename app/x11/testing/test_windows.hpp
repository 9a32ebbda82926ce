// For the tests under a virtual X server: windows made with Xlib that stand for other programs'.
#pragma once

#include <string>

// Xlib's macros (None, Bool, Status) would meet gtest's names, so whoever includes this includes
// it after gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tovik::testing {

// Gives the window the _NET_WM_WINDOW_TYPE named, such as "_NET_WM_WINDOW_TYPE_DND".
inline void set_window_type(Display* display, Window window, const char* type_name) {
  long type = static_cast<long>(XInternAtom(display, type_name, False));
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&type), 1);
}

// A mapped window at (x, y), 300 × 200, of the WM_CLASS class (its instance the same in lower
// case, as file managers have it).
inline Window map_class_window(Display* display, int x, int y, const std::string& wm_class) {
  Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, 300, 200, 0, 0, 0);
  std::string instance = wm_class;
  for (char& c : instance)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string klass = wm_class;
  XClassHint hint{instance.data(), klass.data()};
  XSetClassHint(display, window, &hint);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

// A drag's icon as toolkits make it, mapped on top: override-redirect, no WM_CLASS, 64 × 64 at
// (x, y), of type DND; either can be left out.
inline Window map_drag_icon(Display* display, int x, int y, bool override_redirect = true,
                            bool dnd_type = true) {
  XSetWindowAttributes attributes{};
  attributes.override_redirect = override_redirect ? True : False;
  Window window =
      XCreateWindow(display, DefaultRootWindow(display), x, y, 64, 64, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
  if (dnd_type) set_window_type(display, window, "_NET_WM_WINDOW_TYPE_DND");
  XMapRaised(display, window);
  XSync(display, False);
  return window;
}

}  // namespace tovik::testing
