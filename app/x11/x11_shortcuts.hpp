// The global shortcut on X11: a passive key grab on the root window of GDK's display.
//
// Each registered shortcut is grabbed four times, with and without Caps Lock and Num Lock, so it
// works whatever locks are on; the grabs are made under GDK's error trap, and a grab the server
// refuses (another client holds the combination) is taken back whole and reported. Presses and
// releases reach the handler on the main thread through a GDK event filter; a key held down
// reports one press, not one per repeat.
//
// The main thread is the one that runs GLib's default main context, where the grabs are made;
// the display is taken there at the first registration, so the service may be made before the
// toolkit opens it. Registering from another thread hands the work to the main thread and waits
// for it at most two seconds (so a main thread that is itself waiting for that caller cannot hang
// both: the caller then gets a refusal and the work is dropped); taking a shortcut away from
// another thread is handed over without waiting, and runs before any registration asked for
// after it. Destroyed on the main thread, after the main loop stopped running it.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app/tray/shortcut_service.hpp"

namespace tovik {

class X11Shortcuts final : public ShortcutService {
 public:
  // Over GDK's default display, once there is one; registering fails while there is none or it
  // is not an X11 one.
  explicit X11Shortcuts(ShortcutHandler handler);
  ~X11Shortcuts() override;
  X11Shortcuts(const X11Shortcuts&) = delete;
  X11Shortcuts& operator=(const X11Shortcuts&) = delete;

  bool parses_shortcut(std::string_view text) override;
  void unregister_shortcut(std::string_view text) override;
  Result<void> register_shortcut(std::string_view text) override;

  // Main thread, from the event filter: whether the X event was a press or release of a grabbed
  // shortcut, which is then reported and consumed.
  bool handle_key(const void* xevent);

  struct Grab;

 private:
  struct Display;
  // Main thread: GDK's display, taken at the first call and its event filter installed.
  Result<const Display*> display();
  void ungrab_on_main(const Shortcut& shortcut);
  Result<void> grab_on_main(const Shortcut& shortcut);

  const ShortcutHandler handler_;
  // Main thread only, like the grabs.
  std::unique_ptr<Display> display_;
  std::vector<Grab> grabs_;
};

}  // namespace tovik
