/*
 * Hands text or a list of files to the desktop clipboard through GTK. Both setters first get the
 * clipboard from desktop_clipboard, which needs a display, and pass its failure on. Text is given
 * to GTK at once; files are kept in a heap Offer, from which give serves each paste request until
 * GTK calls drop.
 */
#include "app/clipboard/gtk_clipboard.hpp"

#include <string>

#include <gtk/gtk.h>

#include "app/pages/file_lists.hpp"

namespace tovik {
namespace {

// What the clipboard owns until another program takes it.
struct Offer {
  std::string uri_list;
  std::string gnome_copied;
};

enum Target : guint { kUriList, kGnomeCopied, kText };

// Answers a paste in the format that was asked for; target is the number from the targets table.
// Plain text is the URI list again, which GTK encodes for the asker.
void give(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer data) {
  const auto* offer = static_cast<const Offer*>(data);
  if (target == kText) {
    gtk_selection_data_set_text(selection, offer->uri_list.c_str(),
                                static_cast<gint>(offer->uri_list.size()));
    return;
  }
  const std::string& bytes = target == kUriList ? offer->uri_list : offer->gnome_copied;
  // 8 is the width of a unit in bits, so GTK passes the bytes on as they are.
  gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
                         reinterpret_cast<const guchar*>(bytes.data()),
                         static_cast<gint>(bytes.size()));
}

void drop(GtkClipboard*, gpointer data) {
  delete static_cast<Offer*>(data);
}

// GTK's clipboard, opening the display first where GTK has not yet.
Result<GtkClipboard*> desktop_clipboard() {
  if (!gtk_init_check(nullptr, nullptr)) {
    return fail(CoreError::message("No display to hold the clipboard."));
  }
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (clipboard == nullptr) return fail(CoreError::message("No display to hold the clipboard."));
  return clipboard;
}

}  // namespace

Result<void> set_clipboard_text(std::string_view text) {
  Result<GtkClipboard*> clipboard = desktop_clipboard();
  if (!clipboard) return fail(clipboard.error());
  gtk_clipboard_set_text(*clipboard, text.data(), static_cast<gint>(text.size()));
  gtk_clipboard_store(*clipboard);
  return {};
}

Result<void> set_clipboard_files(const std::vector<std::filesystem::path>& files) {
  Result<GtkClipboard*> clipboard = desktop_clipboard();
  if (!clipboard) return fail(clipboard.error());
  static GtkTargetEntry targets[] = {
      {const_cast<gchar*>("text/uri-list"), 0, kUriList},
      {const_cast<gchar*>("x-special/gnome-copied-files"), 0, kGnomeCopied},
      {const_cast<gchar*>("UTF8_STRING"), 0, kText},
  };
  auto* offer = new Offer{uri_list_text(files), gnome_copied_files_text(files)};
  // On success the offer belongs to GTK, which frees it through drop. On refusal GTK calls neither
  // callback, so the offer is deleted here.
  if (!gtk_clipboard_set_with_data(*clipboard, targets, G_N_ELEMENTS(targets), give, drop, offer)) {
    delete offer;
    return fail(CoreError::message("The clipboard refused the files."));
  }
  gtk_clipboard_store(*clipboard);
  return {};
}

}  // namespace tovik
