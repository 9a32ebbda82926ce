#include "app/web/internal/file_drags.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <webkit2/webkit2.h>

#include "app/pages/bridge_messages.hpp"
#include "app/pages/file_lists.hpp"
#include "app/web/internal/window_context.hpp"

namespace tovik {
namespace {

bool offers_files(GdkDragContext* drag) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(drag); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

void tell_page(WindowContext& context, DropKind kind,
               const std::vector<std::filesystem::path>& paths, double x, double y) {
  context.handler->on_file_drag(context.label, kind, paths);
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(context.view));
  std::string script = drop_script(kind, paths, x * scale, y * scale);
  webkit_web_view_evaluate_javascript(context.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

}  // namespace

// Files from a file manager are the program's to read: the page gets their paths, which a web
// view's own drop would hide from it. Other drags (text inside the page) stay WebKit's.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                        gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  if (!offers_files(drag)) return FALSE;
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  if (context.dragging_files) {
    if (context.entered) tell_page(context, DropKind::Over, {}, x, y);
    return TRUE;
  }
  // The files are read while the drag is over the window, without ending it, so that the enter
  // carries them (a wheel shows their choices before anything is dropped).
  context.dragging_files = true;
  context.enter_x = x;
  context.enter_y = y;
  ++context.requests;
  gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  if (!context.dragging_files) return;
  context.dragging_files = false;
  // A drop is preceded by a leave; the drop itself tells the page.
  if (!context.asked_for_files && context.entered) tell_page(context, DropKind::Leave, {}, 0, 0);
  if (!context.asked_for_files) context.entered = false;
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                      gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  if (!offers_files(drag)) return FALSE;
  context.asked_for_files = true;
  context.drop_x = x;
  context.drop_y = y;
  ++context.requests;
  gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* selection,
                  guint, guint time, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  if (context.requests == 0) return;
  --context.requests;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::filesystem::path> paths;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  if (bytes != nullptr && length > 0) {
    paths = uri_list_paths(
        std::string_view(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  }
  // Whichever answer comes first after the drop carries the drop's files; an answer to the
  // reading during the drag only tells the window's owner, and leaves the drag going.
  if (context.asked_for_files) {
    context.asked_for_files = false;
    context.dragging_files = false;
    context.entered = false;
    tell_page(context, DropKind::Drop, paths, context.drop_x, context.drop_y);
    gtk_drag_finish(drag, !paths.empty(), FALSE, time);
  } else if (context.dragging_files && !context.entered) {
    context.entered = true;
    tell_page(context, DropKind::Enter, paths, context.enter_x, context.enter_y);
  }
}

}  // namespace tovik
