// Files dragged from a file manager over a web view, taken from WebKit and handed to the window's
// `BridgeHandler` and then to the page, with their paths and positions; the handlers of the web
// view's drag signals, with the `WindowContext` as their data. Other drags (text inside the page)
// stay WebKit's. Main thread only.
#pragma once

#include <gtk/gtk.h>

namespace tovik {

gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                        gpointer data);
void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data);
gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                      gpointer data);
void on_drag_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* selection,
                  guint, guint time, gpointer data);

}  // namespace tovik
