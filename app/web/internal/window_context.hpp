// What a web window's signal handlers share (the page bridge, the file drags, the page's loads
// and the window's close): created with the window and owned by its web view. Main thread only.
#pragma once

#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/web/bridge_handler.hpp"

namespace tovik {

struct WindowContext {
  std::string label;
  BridgeHandler* handler = nullptr;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  bool dragging_files = false;
  // The page has heard the drag's enter, which carries its files once they are read.
  bool entered = false;
  // The drop's files have been asked for.
  bool asked_for_files = false;
  // Our requests for a drag's files not yet answered; other answers are WebKit's.
  int requests = 0;
  double drop_x = 0;
  double drop_y = 0;
  // Where the pointer was when the drag's files were asked for.
  double enter_x = 0;
  double enter_y = 0;
};

}  // namespace tovik
