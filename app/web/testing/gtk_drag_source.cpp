// gtk_drag_source: a GTK window standing for a file manager that offers one file as a drag, for
// the desktop smoke test.
//
//   gtk_drag_source <WM_CLASS class> <x> <y> <file>
//
// Maps a 200 × 200 window with that WM_CLASS at x, y whose whole area starts a drag of `file`
// as text/uri-list with the first button, prints "ready" once it is on screen, and lives until
// its standard input closes. Built with the tests only.
#include <cstdio>
#include <cstdlib>

#include <gtk/gtk.h>

namespace {

void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                      gpointer uri) {
  gchar* uris[] = {static_cast<gchar*>(uri), nullptr};
  gtk_selection_data_set_uris(selection, uris);
}

gboolean on_mapped(GtkWidget*, GdkEvent*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
  return FALSE;
}

gboolean on_input(GIOChannel*, GIOCondition, gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: gtk_drag_source CLASS X Y FILE\n");
    return 2;
  }
  gdk_set_program_class(argv[1]);
  gtk_init(nullptr, nullptr);
  gchar* uri = g_filename_to_uri(argv[4], nullptr, nullptr);
  if (uri == nullptr) {
    std::fprintf(stderr, "gtk_drag_source: %s is not an absolute path\n", argv[4]);
    return 2;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), argv[1]);
  // The program class alone does not reach the window's WM_CLASS before it is realized.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_window_set_wmclass(GTK_WINDOW(window), argv[1], argv[1]);
  G_GNUC_END_IGNORE_DEPRECATIONS
  gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  GtkTargetEntry target{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_source_set(window, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-get", G_CALLBACK(on_drag_data_get), uri);
  g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), nullptr);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input,
                 nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  g_io_channel_unref(input);
  g_free(uri);
  return 0;
}
