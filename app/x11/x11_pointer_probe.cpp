#include "app/x11/x11_pointer_probe.hpp"

#include <algorithm>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XInput2.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tovik {

struct X11PointerProbe::Connection {
  Display* display = nullptr;
  Window root = 0;
  Atom wm_state = 0;
  Atom wm_pid = 0;
  Atom window_type = 0;
  Atom desktop_type = 0;
  Atom dnd_type = 0;
};

namespace {

// Errors of the probes' connections are expected (a window may vanish between two requests) and
// are only noted; Xlib's default handler would end the process. Errors of any other connection go
// to the handler that was there before, the toolkit's own.
struct ProbeDisplays {
  std::mutex lock;
  std::vector<Display*> open;
};
// Never destroyed: a probe's threads may still take an error while the process exits.
ProbeDisplays& probe_displays() {
  static auto* displays = new ProbeDisplays;
  return *displays;
}
XErrorHandler g_previous_handler = nullptr;
thread_local bool* t_error_seen = nullptr;

int note_error(Display* display, XErrorEvent* event) {
  {
    ProbeDisplays& probes = probe_displays();
    std::lock_guard lock(probes.lock);
    if (std::find(probes.open.begin(), probes.open.end(), display) != probes.open.end()) {
      if (t_error_seen != nullptr) *t_error_seen = true;
      return 0;
    }
  }
  return g_previous_handler != nullptr ? g_previous_handler(display, event) : 0;
}

void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { g_previous_handler = XSetErrorHandler(note_error); });
}

// A display connection of the probe's own, whose errors are only noted; none when it cannot be
// opened.
Display* open_probe_display(const char* display_name) {
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return nullptr;
  install_error_handler();
  ProbeDisplays& probes = probe_displays();
  std::lock_guard lock(probes.lock);
  probes.open.push_back(display);
  return display;
}

void close_probe_display(Display* display) {
  XCloseDisplay(display);
  ProbeDisplays& probes = probe_displays();
  std::lock_guard lock(probes.lock);
  std::erase(probes.open, display);
}

// Notes the errors of the requests made while it lives, which end with a round trip.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display) : display_(display) { t_error_seen = &seen_; }
  ~ErrorTrap() { t_error_seen = nullptr; }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool failed() {
    XSync(display_, False);
    return seen_;
  }

 private:
  Display* display_;
  bool seen_ = false;
};

// A property's items, format 32 (Xlib hands them over as longs), or none.
std::vector<unsigned long> long_property(Display* display, Window window, Atom property, Atom type,
                                         long max_items) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> items;
  if (XGetWindowProperty(display, window, property, 0, max_items, False, type, &actual_type,
                         &format, &count, &after, &data) == Success &&
      data != nullptr) {
    if (actual_type == type && format == 32) {
      auto* values = reinterpret_cast<unsigned long*>(data);
      items.assign(values, values + count);
    }
  }
  if (data != nullptr) XFree(data);
  return items;
}

bool has_property(Display* display, Window window, Atom property) {
  Atom actual_type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType,
                                  &actual_type, &format, &count, &after, &data);
  if (data != nullptr) XFree(data);
  return status == Success && actual_type != None;
}

// The client window of a top-level window: itself when it carries WM_STATE, else the nearest
// window below it that does (a frame holds its client), else itself (no window manager runs).
Window client_window(const X11PointerProbe::Connection& c, Window top) {
  if (has_property(c.display, top, c.wm_state)) return top;
  std::deque<Window> queue{top};
  // Frames nest a few windows deep; a bound keeps a strange tree from costing much.
  for (int visited = 0; !queue.empty() && visited < 64; ++visited) {
    Window parent = queue.front();
    queue.pop_front();
    Window root_return = 0;
    Window parent_return = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(c.display, parent, &root_return, &parent_return, &children, &count)) continue;
    std::vector<Window> below(children, children + count);
    if (children != nullptr) XFree(children);
    for (Window child : below) {
      if (has_property(c.display, child, c.wm_state)) return child;
      queue.push_back(child);
    }
  }
  return top;
}

// A drag's icon: an override-redirect window of type DND, which follows the pointer over the
// windows below and belongs to none of them.
bool is_drag_icon(const X11PointerProbe::Connection& c, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(c.display, window, &attributes) || !attributes.override_redirect) {
    return false;
  }
  std::vector<unsigned long> types = long_property(c.display, window, c.window_type, XA_ATOM, 32);
  return std::find(types.begin(), types.end(), c.dnd_type) != types.end();
}

// The top-level window at the point when `top`, the topmost there, is a drag icon: the next one
// down the stacking order that is shown, holds the point and is no drag icon; none for the root.
Window past_drag_icons(const X11PointerProbe::Connection& c, Window top, int32_t x, int32_t y) {
  if (!is_drag_icon(c, top)) return top;
  Window root_return = 0;
  Window parent_return = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(c.display, c.root, &root_return, &parent_return, &children, &count)) {
    return top;
  }
  // Bottom first, as the server stacks them.
  std::vector<Window> stacked(children, children + count);
  if (children != nullptr) XFree(children);
  auto above = std::find(stacked.rbegin(), stacked.rend(), top);
  for (auto it = above == stacked.rend() ? stacked.rbegin() : std::next(above);
       it != stacked.rend(); ++it) {
    XWindowAttributes a{};
    if (!XGetWindowAttributes(c.display, *it, &a) || a.map_state != IsViewable) continue;
    const int32_t right = a.x + a.width + 2 * a.border_width;
    const int32_t bottom = a.y + a.height + 2 * a.border_width;
    if (x < a.x || x >= right || y < a.y || y >= bottom) continue;
    if (is_drag_icon(c, *it)) continue;
    return *it;
  }
  return None;
}

std::string class_name(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return {};
  std::string name = hint.res_class != nullptr ? hint.res_class : "";
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return name;
}

void drag_threshold_changed(GObject* settings, GParamSpec*, gpointer probe) {
  gint distance = 0;
  g_object_get(settings, "gtk-dnd-drag-threshold", &distance, nullptr);
  static_cast<X11PointerProbe*>(probe)->set_drag_distance(distance);
}

}  // namespace

void prepare_x11_threads() {
  XInitThreads();
}

WindowRole x11_window_role(bool is_root, bool desktop_type, std::string_view wm_class) {
  if (is_root || desktop_type) return WindowRole::desktop;
  for (std::string_view name : kFileManagerClasses) {
    if (wm_class == name) return WindowRole::file_manager;
  }
  return WindowRole::other;
}

std::string process_program_name(int64_t pid) {
  if (pid <= 0) return {};
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  if (error) return {};
  std::string name = exe.filename().native();
  // A program replaced on disk since it started still runs under its old name.
  constexpr std::string_view kDeleted = " (deleted)";
  if (name.size() > kDeleted.size() && name.ends_with(kDeleted)) {
    name.resize(name.size() - kDeleted.size());
  }
  return name;
}

// Hears the raw button events of every pointer on the root window, on a display connection and
// a thread of its own, and has the probe note the primary button's state at each.
class X11PointerProbe::PressListener {
 public:
  // None when the server has no XInput 2.1 (raw events come through grabs only from 2.1 on) or
  // the connection or the thread cannot be had.
  static std::unique_ptr<PressListener> open(const char* display_name, X11PointerProbe& probe) {
    Display* display = open_probe_display(display_name);
    if (display == nullptr) return nullptr;
    int opcode = 0;
    int first_event = 0;
    int first_error = 0;
    int major = 2;
    int minor = 1;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawButtonPress);
    XISetMask(bits, XI_RawButtonRelease);
    XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
    const int wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0 ||
        !XQueryExtension(display, "XInputExtension", &opcode, &first_event, &first_error) ||
        XIQueryVersion(display, &major, &minor) != Success || major * 100 + minor < 201 ||
        XISelectEvents(display, DefaultRootWindow(display), &mask, 1) != Success) {
      if (wake >= 0) close(wake);
      close_probe_display(display);
      return nullptr;
    }
    XSync(display, False);
    auto listener = std::unique_ptr<PressListener>(new PressListener(display, opcode, wake));
    try {
      listener->thread_ = std::thread([raw = listener.get(), &probe] { raw->run(probe); });
    } catch (const std::system_error&) {
      return nullptr;
    }
    return listener;
  }

  ~PressListener() {
    if (thread_.joinable()) {
      const uint64_t one = 1;
      // One write to a fresh counter cannot fail.
      [[maybe_unused]] const ssize_t written = write(wake_, &one, sizeof one);
      thread_.join();
    }
    close(wake_);
    close_probe_display(display_);
  }
  PressListener(const PressListener&) = delete;
  PressListener& operator=(const PressListener&) = delete;

 private:
  PressListener(Display* display, int opcode, int wake)
      : display_(display), opcode_(opcode), wake_(wake) {}

  void run(X11PointerProbe& probe) {
    const int x_fd = ConnectionNumber(display_);
    for (;;) {
      bool buttons = false;
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        const XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type == GenericEvent && cookie.extension == opcode_ &&
            (cookie.evtype == XI_RawButtonPress || cookie.evtype == XI_RawButtonRelease)) {
          buttons = true;
        }
      }
      // Events that came together are read as one: the state now is what counts.
      if (buttons) probe.note_buttons();
      pollfd fds[2] = {{x_fd, POLLIN, 0}, {wake_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents != 0 || (fds[0].revents & (POLLERR | POLLHUP)) != 0) return;
    }
  }

  Display* display_;
  int opcode_;
  int wake_;
  std::thread thread_;
};

std::unique_ptr<X11PointerProbe> X11PointerProbe::open(const char* display_name) {
  prepare_x11_threads();
  Display* display = open_probe_display(display_name);
  if (display == nullptr) return nullptr;
  auto c = std::make_unique<Connection>();
  c->display = display;
  c->root = DefaultRootWindow(display);
  c->wm_state = XInternAtom(display, "WM_STATE", False);
  c->wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  c->window_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  c->desktop_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  c->dnd_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DND", False);
  auto probe = std::unique_ptr<X11PointerProbe>(new X11PointerProbe(std::move(c)));
  probe->listener_ = PressListener::open(display_name, *probe);
  return probe;
}

X11PointerProbe::X11PointerProbe(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11PointerProbe::~X11PointerProbe() {
  // The listener's thread uses the probe's connection: it ends first.
  listener_.reset();
  close_probe_display(connection_->display);
}

std::optional<NotedPress> X11PointerProbe::held_press() {
  std::lock_guard lock(press_mutex_);
  return held_;
}

void X11PointerProbe::note_buttons() {
  const PointerSample now = sample();
  if (!now.primary_down) {
    std::lock_guard lock(press_mutex_);
    held_.reset();
    return;
  }
  {
    // Another button, or a second event of the same press: the press is noted already.
    std::lock_guard lock(press_mutex_);
    if (held_) return;
  }
  // Only this thread sets the press, so it cannot be noted meanwhile.
  WindowUnder under = window_at(now.x, now.y);
  std::lock_guard lock(press_mutex_);
  held_ = NotedPress{++noted_presses_, now.x, now.y, std::move(under)};
}

PointerSample X11PointerProbe::sample() {
  std::lock_guard lock(mutex_);
  const Connection& c = *connection_;
  Window root_return = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int window_x = 0;
  int window_y = 0;
  unsigned int mask = 0;
  // False: the pointer is on another screen, where this one's root cannot place it.
  if (!XQueryPointer(c.display, c.root, &root_return, &child, &root_x, &root_y, &window_x,
                     &window_y, &mask)) {
    return {};
  }
  PointerSample out;
  out.x = root_x;
  out.y = root_y;
  out.primary_down = (mask & Button1Mask) != 0;
  out.shift = (mask & ShiftMask) != 0;
  out.control = (mask & ControlMask) != 0;
  out.alt = (mask & Mod1Mask) != 0;
  return out;
}

WindowUnder X11PointerProbe::window_at(int32_t x, int32_t y) {
  std::lock_guard lock(mutex_);
  const Connection& c = *connection_;
  ErrorTrap trap(c.display);
  Window child = None;
  int local_x = 0;
  int local_y = 0;
  XTranslateCoordinates(c.display, c.root, c.root, x, y, &local_x, &local_y, &child);
  if (child != None) child = past_drag_icons(c, child, x, y);
  if (child == None) {
    return {x11_window_role(true, false, {}), {}};
  }
  Window client = client_window(c, child);
  std::vector<unsigned long> types = long_property(c.display, client, c.window_type, XA_ATOM, 32);
  bool desktop = std::find(types.begin(), types.end(), c.desktop_type) != types.end();
  std::string wm_class = class_name(c.display, client);
  std::vector<unsigned long> pid = long_property(c.display, client, c.wm_pid, XA_CARDINAL, 1);
  if (trap.failed()) return {};
  WindowUnder under;
  under.role = x11_window_role(false, desktop, wm_class);
  if (!pid.empty()) under.program = process_program_name(static_cast<int64_t>(pid.front()));
  return under;
}

void follow_toolkit_drag_distance(X11PointerProbe& probe) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  drag_threshold_changed(G_OBJECT(settings), nullptr, &probe);
  g_signal_connect(settings, "notify::gtk-dnd-drag-threshold", G_CALLBACK(drag_threshold_changed),
                   &probe);
}

}  // namespace tovik
