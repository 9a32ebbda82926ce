/*
 * Grabs key combinations on the X11 root window and reports their presses and releases to a
 * handler. Grabs are made and released on the thread that owns the default GLib context; calls
 * from other threads are posted there as idle work, and registering waits for the result while
 * unregistering does not. The first registration attaches to GDK's display and installs an event
 * filter, which passes key events to handle_key. The list of grabs ties the two halves together:
 * registering fills it, and the filter matches events against it.
 */
#include "app/x11/x11_shortcuts.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "app/tray/shortcut_keys.hpp"

namespace tovik {

struct X11Shortcuts::Display {
  GdkDisplay* gdk = nullptr;
  ::Display* x = nullptr;
  ::Window root = 0;
};

// One registered combination. The modifiers are kept without the lock bits, which are added only
// when grabbing and ungrabbing.
struct X11Shortcuts::Grab {
  Shortcut shortcut;
  KeyCode keycode = 0;
  unsigned modifiers = 0;
  // Set between the reported press and its release, so that repeats are not reported and a release
  // can be matched without its modifiers.
  bool pressed = false;
};

namespace {

constexpr auto kMainThreadWait = std::chrono::seconds(2);
// Caps Lock, Num Lock and both: the locks a grab must not depend on.
std::array<unsigned, 4> lock_variants(::Display* display) {
  // Num Lock may sit on any modifier bit, so the keyboard map is asked first, with Mod2 as the
  // fallback.
  unsigned num_lock = XkbKeysymToModifiers(display, XK_Num_Lock);
  if (num_lock == 0) num_lock = Mod2Mask;
  // A grab matches its modifiers exactly, so each combination needs one for every lock state. With
  // Num Lock on Mod2 (16) and Caps Lock as 2, the variants are 0, 2, 16 and 18.
  return {0u, LockMask, num_lock, LockMask | num_lock};
}

// One piece of work for the main thread, which a caller that stops waiting can withdraw.
struct MainCall {
  // The stage goes from pending to running to done, or from pending to withdrawn, and changes only
  // under the mutex. Work that has started can no longer be withdrawn.
  enum class Stage { pending, running, done, withdrawn };
  std::mutex mutex;
  std::condition_variable changed;
  Stage stage = Stage::pending;
  std::function<Result<void>()> work;
  Result<void> result;
};

gboolean run_main_call(gpointer data) {
  auto* call = static_cast<std::shared_ptr<MainCall>*>(data);
  MainCall& c = **call;
  {
    std::lock_guard lock(c.mutex);
    if (c.stage == MainCall::Stage::withdrawn) return G_SOURCE_REMOVE;
    c.stage = MainCall::Stage::running;
  }
  // The work runs without the mutex, so a caller whose wait ends meanwhile can take the lock and
  // see that it is running.
  Result<void> result = c.work();
  {
    std::lock_guard lock(c.mutex);
    c.result = std::move(result);
    c.stage = MainCall::Stage::done;
  }
  c.changed.notify_all();
  return G_SOURCE_REMOVE;
}

// GLib calls this when the source is removed, whether or not the work ran. It drops only the
// source's share, so a caller still waiting keeps the call alive.
void free_main_call(gpointer data) {
  delete static_cast<std::shared_ptr<MainCall>*>(data);
}

std::shared_ptr<MainCall> post_to_main(std::function<Result<void>()> work) {
  auto call = std::make_shared<MainCall>();
  call->work = std::move(work);
  // Idle sources of one priority run in the order they were added, so work handed over
  // earlier runs first.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_main_call, new std::shared_ptr<MainCall>(call),
                  free_main_call);
  return call;
}

GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
  bool consumed = static_cast<X11Shortcuts*>(self)->handle_key(xevent);
  return consumed ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace

X11Shortcuts::X11Shortcuts(ShortcutHandler handler) : handler_(std::move(handler)) {}

// Without a display nothing was ever grabbed and no filter was installed. Each ungrab erases one
// entry, which ends the loop.
X11Shortcuts::~X11Shortcuts() {
  if (!display_) return;
  gdk_window_remove_filter(nullptr, key_filter, this);
  while (!grabs_.empty())
    ungrab_on_main(grabs_.back().shortcut);
}

// Attaches on first use. A failure stores nothing, so a later registration tries again.
Result<const X11Shortcuts::Display*> X11Shortcuts::display() {
  if (display_) return display_.get();
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) {
    return fail(CoreError::message("global shortcuts need an X11 display"));
  }
  auto display = std::make_unique<Display>();
  display->gdk = gdk;
  display->x = gdk_x11_display_get_xdisplay(gdk);
  display->root = DefaultRootWindow(display->x);
  display_ = std::move(display);
  gdk_window_add_filter(nullptr, key_filter, this);
  return display_.get();
}

bool X11Shortcuts::parses_shortcut(std::string_view text) {
  return parse_shortcut(text).has_value();
}

// Text that does not parse is ignored. Off the main thread this returns at once, yet a
// registration posted afterwards by the same caller still runs after the ungrab.
void X11Shortcuts::unregister_shortcut(std::string_view text) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return;
  if (on_main_thread()) {
    ungrab_on_main(*shortcut);
    return;
  }
  post_to_main([this, s = *shortcut]() -> Result<void> {
    ungrab_on_main(s);
    return {};
  });
}

Result<void> X11Shortcuts::register_shortcut(std::string_view text) {
  auto shortcut = parse_shortcut(text);
  if (!shortcut) return fail(shortcut.error());
  if (on_main_thread()) return grab_on_main(*shortcut);
  auto call = post_to_main([this, s = *shortcut] { return grab_on_main(s); });
  std::unique_lock lock(call->mutex);
  bool finished = call->changed.wait_for(lock, kMainThreadWait,
                                         [&] { return call->stage == MainCall::Stage::done; });
  // The stage is read and changed under the lock that run_main_call takes before starting, so a
  // registration reported as timed out here can never grab the keys later.
  if (!finished && call->stage == MainCall::Stage::pending) {
    call->stage = MainCall::Stage::withdrawn;
    return fail(CoreError::message("the desktop did not answer in time"));
  }
  // Work already running is short and never waits for this thread.
  call->changed.wait(lock, [&] { return call->stage == MainCall::Stage::done; });
  return call->result;
}

void X11Shortcuts::ungrab_on_main(const Shortcut& shortcut) {
  for (auto it = grabs_.begin(); it != grabs_.end(); ++it) {
    if (it->shortcut != shortcut) continue;
    gdk_x11_display_error_trap_push(display_->gdk);
    for (unsigned lock : lock_variants(display_->x))
      XUngrabKey(display_->x, it->keycode, it->modifiers | lock, display_->root);
    gdk_x11_display_error_trap_pop_ignored(display_->gdk);
    // The argument may refer to this very entry, as it does from the destructor, so it must not be
    // used after the erase.
    grabs_.erase(it);
    return;
  }
}

Result<void> X11Shortcuts::grab_on_main(const Shortcut& shortcut) {
  auto attached = display();
  if (!attached) return fail(attached.error());
  const Display& d = **attached;
  // The server lets a client grab the same key twice without an error, so a duplicate has to be
  // found here.
  for (const Grab& grab : grabs_)
    if (grab.shortcut == shortcut) return fail(CoreError::message("it is already registered"));
  auto keysym = shortcut_keysym(shortcut);
  KeyCode keycode = keysym ? XKeysymToKeycode(d.x, *keysym) : 0;
  if (keycode == 0) {
    return fail(
        CoreError::message(fmt::format("this keyboard has no key for \"{}\"", shortcut.key)));
  }
  Grab grab{shortcut, keycode, shortcut_modifier_mask(shortcut.modifiers)};
  auto locks = lock_variants(d.x);
  gdk_x11_display_error_trap_push(d.gdk);
  // With owner_events False the key events are reported on the root window, which is what
  // handle_key checks for.
  for (unsigned lock : locks)
    XGrabKey(d.x, keycode, grab.modifiers | lock, d.root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey only queues a request; the pop syncs with the server, so a refusal of any variant is
  // known here.
  int error = gdk_x11_display_error_trap_pop(d.gdk);
  if (error != 0) {
    // Only the variants this client got are released; another client's grab stays its own.
    gdk_x11_display_error_trap_push(d.gdk);
    for (unsigned lock : locks)
      XUngrabKey(d.x, keycode, grab.modifiers | lock, d.root);
    gdk_x11_display_error_trap_pop_ignored(d.gdk);
    if (error == BadAccess) {
      return fail(CoreError::message("another program already uses this key combination"));
    }
    return fail(
        CoreError::message(fmt::format("the X server refused the key grab (error {})", error)));
  }
  grabs_.push_back(std::move(grab));
  return {};
}

// Returns true when the event belonged to a grab, which keeps it from going further into GDK. The
// handler is called from here, inside the event filter.
bool X11Shortcuts::handle_key(const void* xevent) {
  const auto* event = static_cast<const XEvent*>(xevent);
  if (event->type != KeyPress && event->type != KeyRelease) return false;
  const XKeyEvent& key = event->xkey;
  if (key.window != display_->root) return false;
  for (Grab& grab : grabs_) {
    if (grab.keycode != key.keycode) continue;
    if (event->type == KeyPress) {
      if ((key.state & kShortcutModifierMask) != grab.modifiers) continue;
      // A repeated press while the key is held is consumed without calling the handler again.
      if (grab.pressed) return true;
      grab.pressed = true;
      // A copy, for a handler that takes the shortcut away.
      Shortcut pressed = grab.shortcut;
      // The handler may unregister the shortcut and so erase the entry, so the pressed flag is set
      // before the call and neither the entry nor the loop is touched after it.
      handler_(pressed, ShortcutState::pressed);
      return true;
    }
    // The modifiers may be let go before the key, so a release matches by its key alone.
    if (!grab.pressed) continue;
    grab.pressed = false;
    Shortcut released = grab.shortcut;
    handler_(released, ShortcutState::released);
    return true;
  }
  return false;
}

}  // namespace tovik
