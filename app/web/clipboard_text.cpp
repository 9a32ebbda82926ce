/*
 * Hands text to GTK's clipboard and asks for it to outlast the program.
 */
#include "app/web/clipboard_text.hpp"

#include <gtk/gtk.h>

namespace tovik {

Result<void> set_clipboard_text(std::string_view text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail(CoreError::message("No display to hold the clipboard."));
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  // The length is passed because a string_view need not end in a null byte.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(clipboard);
  return {};
}

}  // namespace tovik
