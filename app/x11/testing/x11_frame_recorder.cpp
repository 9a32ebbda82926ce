// x11_frame_recorder: what a window shows from the moment it is mapped, for the desktop smoke
// test.
//
//   x11_frame_recorder <window id, or name=TITLE> <folder> <frames>
//
// Watches the window (mapped or not; with name=, the first top-level window titled TITLE that is
// made after it starts) and prints "ready"; from each time it is mapped on, every drawing into it
// (an X damage report) is taken as a frame: its pixels as the window holds them (under a
// compositor, the window's own pixmap, alpha and all, its colours no longer multiplied by their
// alpha), those outside its outline left transparent, written to <folder>/frame-<n>.pam, and the
// line "frame <n> <x> <y> <width> <height>" with the window's place on the screen and size at that
// moment. The first frame of a window already mapped is what it shows as the recording starts.
// After <frames> frames of one mapping it waits for the next; "unmap" says the window was hidden.
// It ends when its standard input closes. Built with the tests only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/shape.h>
#include <poll.h>
#include <unistd.h>

namespace {

// The part of the window its outline keeps, as one flag a pixel; all of it without a shape.
std::vector<bool> outline(Display* display, Window window, int width, int height) {
  std::vector<bool> inside(static_cast<size_t>(width) * height, false);
  int count = 0;
  int ordering = 0;
  XRectangle* rects = XShapeGetRectangles(display, window, ShapeBounding, &count, &ordering);
  for (int i = 0; i < count; ++i) {
    for (int y = rects[i].y; y < rects[i].y + rects[i].height && y < height; ++y) {
      for (int x = rects[i].x; x < rects[i].x + rects[i].width && x < width; ++x) {
        if (x >= 0 && y >= 0) inside[static_cast<size_t>(y) * width + x] = true;
      }
    }
  }
  if (rects != nullptr) XFree(rects);
  return inside;
}

// The mask's share of a pixel value, scaled to 0..255.
unsigned channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 255;
  int shift = 0;
  while (((mask >> shift) & 1) == 0)
    ++shift;
  const unsigned long bits = mask >> shift;
  return static_cast<unsigned>(((pixel & mask) >> shift) * 255 / bits);
}

bool write_frame_held(Display* display, Window window, const std::string& path, int& x, int& y,
                      int& width, int& height) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes) == 0) return false;
  // Not yet viewable: a window just mapped whose parent is not, or one already unmapped again.
  if (attributes.map_state != IsViewable) return false;
  width = attributes.width;
  height = attributes.height;
  Window child = 0;
  XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child);
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  const std::vector<bool> inside = outline(display, window, width, height);
  const bool alpha = attributes.depth == 32;
  // The alpha is what the red, green and blue masks leave of the pixel.
  const unsigned long alpha_mask =
      alpha ? ~(image->red_mask | image->green_mask | image->blue_mask) & 0xffffffffUL : 0;
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    XDestroyImage(image);
    return false;
  }
  std::fprintf(out, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
               width, height);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      unsigned char rgba[4] = {0, 0, 0, 0};
      if (inside[static_cast<size_t>(row) * width + column]) {
        const unsigned long pixel = XGetPixel(image, column, row);
        rgba[0] = static_cast<unsigned char>(channel(pixel, image->red_mask));
        rgba[1] = static_cast<unsigned char>(channel(pixel, image->green_mask));
        rgba[2] = static_cast<unsigned char>(channel(pixel, image->blue_mask));
        rgba[3] = static_cast<unsigned char>(alpha ? channel(pixel, alpha_mask) : 255);
        // A pixmap holds its colours multiplied by their alpha; the picture holds them whole.
        for (int c = 0; c < 3 && rgba[3] > 0 && rgba[3] < 255; ++c) {
          rgba[c] = static_cast<unsigned char>(std::min(255, rgba[c] * 255 / rgba[3]));
        }
      }
      std::fwrite(rgba, 1, 4, out);
    }
  }
  XDestroyImage(image);
  return std::fclose(out) == 0;
}

// The window's size, place, pixels and outline are read with the server held, so that they
// are of one moment: a window resized between two of the reads would give pixels of one size
// and a place or outline of another, or an X error for reading past its new edge.
bool write_frame(Display* display, Window window, const std::string& path, int& x, int& y,
                 int& width, int& height) {
  XGrabServer(display);
  const bool written = write_frame_held(display, window, path, x, y, width, height);
  XUngrabServer(display);
  XFlush(display);
  return written;
}

// Whether the window's title is `title` now.
bool titled(Display* display, Window window, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, window, &name) == 0 || name == nullptr) return false;
  const bool same = title == name;
  XFree(name);
  return same;
}

// Waits for a top-level window titled `title` to be made, or to take that title, from the
// windows made after the call on; none when the display closes.
Window await_titled(Display* display, const std::string& title) {
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == CreateNotify) {
      const Window made = event.xcreatewindow.window;
      XSelectInput(display, made, PropertyChangeMask | StructureNotifyMask);
      if (titled(display, made, title)) return made;
    } else if (event.type == PropertyNotify && event.xproperty.atom == XA_WM_NAME) {
      if (titled(display, event.xproperty.window, title)) return event.xproperty.window;
    }
  }
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: x11_frame_recorder WINDOW|name=TITLE FOLDER FRAMES\n");
    return 2;
  }
  const std::string which = argv[1];
  const std::string folder = argv[2];
  const int wanted = std::atoi(argv[3]);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "x11_frame_recorder: no display\n");
    return 1;
  }
  int damage_event = 0;
  int damage_error = 0;
  if (XDamageQueryExtension(display, &damage_event, &damage_error) == 0) {
    std::fprintf(stderr, "x11_frame_recorder: no DAMAGE extension\n");
    return 1;
  }
  const bool named = which.starts_with("name=");
  const Window window =
      named ? await_titled(display, which.substr(5)) : std::strtoul(which.c_str(), nullptr, 0);
  XSelectInput(display, window, StructureNotifyMask);
  const Damage damage = XDamageCreate(display, window, XDamageReportNonEmpty);
  XWindowAttributes attributes;
  bool mapped =
      XGetWindowAttributes(display, window, &attributes) != 0 && attributes.map_state != IsUnmapped;
  XSync(display, False);
  if (!named) {
    std::printf("ready\n");
    std::fflush(stdout);
  }
  int taken = 0;
  int counter = 0;
  pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {ConnectionNumber(display), POLLIN, 0}};
  for (;;) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify) {
        mapped = true;
        taken = 0;
      } else if (event.type == UnmapNotify) {
        mapped = false;
        std::printf("unmap\n");
        std::fflush(stdout);
      } else if (event.type == damage_event + XDamageNotify) {
        XDamageSubtract(display, damage, None, None);
        if (!mapped || taken >= wanted) continue;
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        const std::string path = folder + "/frame-" + std::to_string(++counter) + ".pam";
        if (!write_frame(display, window, path, x, y, width, height)) continue;
        ++taken;
        std::printf("frame %d %d %d %d %d\n", counter, x, y, width, height);
        std::fflush(stdout);
      }
    }
    if (poll(watched, 2, -1) < 0) break;
    if (watched[0].revents != 0) {
      char buffer[64];
      if (read(STDIN_FILENO, buffer, sizeof buffer) <= 0) break;
    }
  }
  XDamageDestroy(display, damage);
  XCloseDisplay(display);
  return 0;
}
