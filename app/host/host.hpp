// Host: everything the desktop shell provides to the application below it.
//
// Jobs, settings and commands reach windows, the main thread, the clipboard and the global
// shortcut only through this interface, so all of them run and are tested without a window. The
// desktop build implements it over its toolkit; tests use testing::FakeHost. Every method may be
// called from any thread unless it says otherwise, and none waits for the interface: sending an
// event only hands it over for delivery on the main thread.
#pragma once

#include <functional>
#include <string_view>

#include "core/base/result.hpp"

namespace tovik {

class Host {
 public:
  virtual ~Host() = default;

  // Hands one event with its JSON payload text to the interface of every window (main, wheel
  // and island). Delivery failures are the host's to drop.
  virtual void emit_to_all(std::string_view event, std::string_view payload) = 0;
  // The same for the one window with this label; a label without a window receives nothing.
  virtual void emit_to(std::string_view window, std::string_view event,
                       std::string_view payload) = 0;

  virtual bool has_window(std::string_view label) = 0;

  // Runs `work` later on the main thread, where all window work happens; false when it cannot
  // be posted.
  virtual bool post_to_main(std::function<void()> work) = 0;

  // Main thread only: shows the island window at its place on the screen, without taking the
  // focus.
  virtual void place_island() = 0;

  // Puts plain text on the system clipboard; fails with the clipboard's own message.
  virtual Result<void> write_clipboard_text(std::string_view text) = 0;

  // The global shortcut service: whether a text names a shortcut, and taking one away or
  // registering one (the press handler is the one the shell installed at start-up). A refusal
  // carries the service's own description of it.
  virtual bool parses_shortcut(std::string_view text) = 0;
  virtual void unregister_shortcut(std::string_view text) = 0;
  virtual Result<void> register_shortcut(std::string_view text) = 0;
};

}  // namespace tovik
