// The page's side of the bridge: the handler of a web view's script messages on the bridge's
// channel, with the `WindowContext` as its data. It reads each message (bridge_messages.hpp),
// hands commands to the window's `BridgeHandler` and serves the rest itself: the file dialog
// (GtkFileChooserNative), clipboard text, http and https addresses (GIO's default browser, never a
// shell) and window drags. Every message is answered once, on the main thread, whichever thread
// the answer comes from.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovik {

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data);

}  // namespace tovik
