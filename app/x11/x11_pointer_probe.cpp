#include "app/x11/x11_pointer_probe.hpp"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <system_error>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtk/gtk.h>
#include <unistd.h>

namespace tovik {

struct X11PointerProbe::Connection {
  Display* display = nullptr;
  Window root = 0;
  Atom wm_state = 0;
  Atom wm_pid = 0;
  Atom window_type = 0;
  Atom desktop_type = 0;
};

namespace {

// Errors of the probes' connections are expected (a window may vanish between two requests) and
// are only noted; Xlib's default handler would end the process. Errors of any other connection go
// to the handler that was there before, the toolkit's own.
std::mutex g_error_mutex;
std::vector<Display*> g_probe_displays;
XErrorHandler g_previous_handler = nullptr;
thread_local bool* t_error_seen = nullptr;

int note_error(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(g_error_mutex);
    if (std::find(g_probe_displays.begin(), g_probe_displays.end(), display) !=
        g_probe_displays.end()) {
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

std::unique_ptr<X11PointerProbe> X11PointerProbe::open(const char* display_name) {
  prepare_x11_threads();
  Display* display = XOpenDisplay(display_name);
  if (display == nullptr) return nullptr;
  install_error_handler();
  {
    std::lock_guard lock(g_error_mutex);
    g_probe_displays.push_back(display);
  }
  auto c = std::make_unique<Connection>();
  c->display = display;
  c->root = DefaultRootWindow(display);
  c->wm_state = XInternAtom(display, "WM_STATE", False);
  c->wm_pid = XInternAtom(display, "_NET_WM_PID", False);
  c->window_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE", False);
  c->desktop_type = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DESKTOP", False);
  return std::unique_ptr<X11PointerProbe>(new X11PointerProbe(std::move(c)));
}

X11PointerProbe::X11PointerProbe(std::unique_ptr<Connection> connection)
    : connection_(std::move(connection)) {}

X11PointerProbe::~X11PointerProbe() {
  Display* display = connection_->display;
  XCloseDisplay(display);
  std::lock_guard lock(g_error_mutex);
  std::erase(g_probe_displays, display);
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
