// x11_test_window: a plain X11 window standing for another program's in the desktop smoke test.
//
//   x11_test_window <WM_CLASS class> <x> <y> <width> <height>
//
// Maps a window with that WM_CLASS (its instance the class in lower case) and this process's
// _NET_WM_PID, prints "ready" once it is on screen, then "press X Y" for each button press it
// receives (so a test sees a click pass through a window above it), and lives until its standard
// input closes. Built with the tests only.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: x11_test_window CLASS X Y WIDTH HEIGHT\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_test_window: no display\n");
    return 1;
  }
  Window root = DefaultRootWindow(display);
  Window window = XCreateSimpleWindow(display, root, std::atoi(argv[2]), std::atoi(argv[3]),
                                      static_cast<unsigned>(std::atoi(argv[4])),
                                      static_cast<unsigned>(std::atoi(argv[5])), 0, 0,
                                      WhitePixel(display, DefaultScreen(display)));
  std::string klass = argv[1];
  std::string instance = klass;
  for (char& c : instance)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  XClassHint hint{instance.data(), klass.data()};
  XSetClassHint(display, window, &hint);
  XStoreName(display, window, klass.c_str());
  long pid = getpid();
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  // Where the window manager would place it elsewhere, the position asked for is kept.
  XSizeHints size{};
  size.flags = USPosition | USSize;
  size.x = std::atoi(argv[2]);
  size.y = std::atoi(argv[3]);
  size.width = std::atoi(argv[4]);
  size.height = std::atoi(argv[5]);
  XSetWMNormalHints(display, window, &size);
  XSelectInput(display, window, StructureNotifyMask | ButtonPressMask);
  XMapWindow(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ButtonPress) {
        std::printf("press %d %d\n", event.xbutton.x, event.xbutton.y);
        std::fflush(stdout);
      }
    }
    if (poll(watched, 2, -1) < 0) break;
    if (watched[0].revents != 0) {
      char buffer[64];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  XCloseDisplay(display);
  return 0;
}
