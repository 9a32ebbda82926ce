// What the program hears from its windows' pages. A page reaches the program only through the
// bridge (bridge_messages.hpp): commands go to the `BridgeHandler`; the file dialog
// (GtkFileChooserNative), clipboard text, http and https addresses (GIO's default browser, never a
// shell) and window drags are served by the web views themselves (internal/page_bridge.hpp).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/pages/bridge_messages.hpp"

namespace tovik {

// An answer to the page's command: ok with the result's JSON text, or not with the message's.
// May be called once, from any thread.
using BridgeAnswer = std::function<void(bool ok, std::string json)>;

class BridgeHandler {
 public:
  virtual ~BridgeHandler() = default;
  // A command from the page of the window `label`, on the main thread.
  virtual void on_command(std::string_view label, std::string command, nlohmann::json args,
                          BridgeAnswer answer) = 0;
  // A document started loading in the window `label`, in place of whatever it showed.
  virtual void on_page_loading(std::string_view label) { (void)label; }
  // The page of `label` finished loading: its bridge script has run.
  virtual void on_page_loaded(std::string_view label) { (void)label; }
  // A file drag over the window `label` (before the page hears of it). The files of a drag are
  // read while it is over the window: once they are known, Enter comes again with them; a Drop
  // carries the dropped ones.
  virtual void on_file_drag(std::string_view label, DropKind kind,
                            const std::vector<std::filesystem::path>& paths) {
    (void)label;
    (void)kind;
    (void)paths;
  }
  // The window manager asked to close the window `label`; it stays open unless this hides it.
  virtual void on_close_request(std::string_view label) { (void)label; }
};

}  // namespace tovik
