// The system-wide shortcut: the service that holds it, behind an interface each desktop
// implements, and what a press does. A service may be called from any thread.
//
// A service takes shortcut texts (app/tray/shortcut.hpp) and reports every press and release of
// a registered one to the handler it was built with, on the main thread. It is what the Host's
// shortcut methods stand on; a refusal carries the service's own words, which settings and
// start-up put after their fixed texts.
#pragma once

#include <functional>
#include <string_view>

#include "app/tray/shortcut.hpp"
#include "core/base/result.hpp"

namespace tovik {

enum class ShortcutState { pressed, released };

// Called on the main thread with the registered shortcut and what its keys did.
using ShortcutHandler = std::function<void(const Shortcut&, ShortcutState)>;

class ShortcutService {
 public:
  virtual ~ShortcutService() = default;
  // Whether the text names a shortcut this service could hold.
  virtual bool parses_shortcut(std::string_view text) = 0;
  // Takes the shortcut the text names away; a text that names none, or one not registered, is
  // no failure.
  virtual void unregister_shortcut(std::string_view text) = 0;
  // Holds the shortcut for this program; refused when the text names none, when the keyboard
  // has no key for it or when another program holds it.
  virtual Result<void> register_shortcut(std::string_view text) = 0;
};

// The handler's work: a press opens the selection wheel; a release does nothing. It returns at
// once (the wheel's own work runs on a thread of its own).
void on_shortcut(ShortcutState state, const std::function<void()>& open_selection_wheel);

}  // namespace tovik
