/*
 * Builds the GTK windows that show the program's WebKit pages, passes messages and file drags
 * between those pages and a BridgeHandler, and answers questions about the pointer and the
 * monitors. create_web_window makes the native window and its web view, hangs a WindowContext on
 * the view for the signal handlers, and wraps the pair in a GtkWebWindow. A page's request enters
 * at on_script_message and leaves through a BridgeAnswer, which may be called later and from
 * another thread. Showing waits for the page: show, focus and show_without_focus note the wish in
 * pending_ and start the load, and page_loaded carries it out. GdkDesktop reaches the main thread
 * by itself through on_main; the window methods call GTK directly and must already be there.
 */
#include "app/web/gtk_windows.hpp"

#include <cctype>
#include <utility>

#include <fmt/format.h>

#include "app/pages/file_lists.hpp"
#include "app/web/internal/web_schemes.hpp"
#include "app/web/main_thread_calls.hpp"
#include "app/web/web_renderer.hpp"
#include "core/json/json_text.hpp"

namespace tovik {
namespace {

// Runs `work` on the main thread and waits for it; directly when already there. `T` is an
// optional: none once the program ends.
template <typename T>
T on_main(std::function<T()> work) {
  // The call wraps T in a second optional; value_or flattens the two, so a call that never ran and
  // a query that found nothing both come back as an empty T.
  return main_thread_calls().call<T>(std::move(work)).value_or(T{});
}

// GDK measures in logical units, the program's records in device pixels: at scale 2 a rectangle at
// (100, 50) of 1920x1080 becomes (200, 100) of 3840x2160. A negative extent is raised to 0 first,
// as the cast to unsigned would turn it into a huge number.
PhysicalRect physical(const GdkRectangle& r, int scale) {
  return {.x = r.x * scale,
          .y = r.y * scale,
          .width = static_cast<uint32_t>(std::max(0, r.width * scale)),
          .height = static_cast<uint32_t>(std::max(0, r.height * scale))};
}

// Reads the monitor afresh at each call and keeps no reference to it, so the record stays usable
// after the monitor is unplugged.
Monitor monitor_record(GdkMonitor* monitor) {
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  GdkRectangle work;
  gdk_monitor_get_geometry(monitor, &area);
  gdk_monitor_get_workarea(monitor, &work);
  Monitor record;
  record.area = physical(area, scale);
  record.work_area = physical(work, scale);
  record.scale = static_cast<double>(scale);
  // GDK may know no model and return null, which must not be assigned to a string; the name then
  // keeps its initial value.
  if (const char* model = gdk_monitor_get_model(monitor)) record.name = model;
  return record;
}

// What a window's signal handlers share; owned by the web view.
struct WindowContext {
  std::string label;
  // Borrowed: the handler has to outlive every window whose context points to it.
  BridgeHandler* handler = nullptr;
  // The window and the view are held without a reference. The view owns this context, so a
  // reference from here would keep the view alive for good.
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  // True from the first motion with files until a leave or the drop's answer. It tells a new drag,
  // whose files must be requested, from further motion of the same one.
  bool dragging_files = false;
  // The page has heard the drag's enter, which carries its files once they are read.
  bool entered = false;
  // The drop's files have been asked for.
  bool asked_for_files = false;
  // Our requests for a drag's files not yet answered; other answers are WebKit's.
  int requests = 0;
  // In the view's logical units, as GTK gave them; tell_page does the scaling.
  double drop_x = 0;
  double drop_y = 0;
  // Where the pointer was when the drag's files were asked for.
  double enter_x = 0;
  double enter_y = 0;
};

// A reply to the page's promise, held until the answer comes from whatever thread.
struct PendingReply {
  // Both members hold a reference of their own, taken in on_script_message and released in
  // send_reply, because WebKit's may be gone before the answer comes.
  WebKitScriptMessageReply* reply;
  JSCContext* js;
};

// Settles the page's promise and frees `pending`, so it may run once for each reply and only on
// the main thread. The page receives a string made by bridge_reply, for failures too; `ok` travels
// inside it.
void send_reply(PendingReply* pending, bool ok, const std::string& json) {
  std::string text = bridge_reply(ok, json);
  JSCValue* value = jsc_value_new_string(pending->js, text.c_str());
  webkit_script_message_reply_return_value(pending->reply, value);
  g_object_unref(value);
  webkit_script_message_reply_unref(pending->reply);
  g_object_unref(pending->js);
  delete pending;
}

// A reply carries JSON, so plain words have to become a JSON string value first.
std::string error_json(std::string_view message) {
  return json_text(nlohmann::json(std::string(message)));
}

// The answer, handed back to the main thread when it comes from another.
BridgeAnswer answer_for(PendingReply* pending) {
  // BridgeAnswer can be copied, and the copies must agree on whether the reply was used. They
  // share this one slot, which the first call empties.
  auto shared = std::make_shared<PendingReply*>(pending);
  return [shared](bool ok, std::string json) {
    PendingReply* reply = std::exchange(*shared, nullptr);
    // A second call finds the slot empty and does nothing; without this the reply would be sent
    // and freed twice.
    if (reply == nullptr) return;
    struct Delivery {
      PendingReply* reply;
      bool ok;
      std::string json;
    };
    // Runs the function at once when called on the main thread, otherwise queues it for the main
    // loop. G_SOURCE_REMOVE makes it run once, and the last argument frees the Delivery
    // afterwards.
    g_main_context_invoke_full(
        g_main_context_default(), G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* d = static_cast<Delivery*>(data);
          send_reply(d->reply, d->ok, d->json);
          return G_SOURCE_REMOVE;
        },
        new Delivery{reply, ok, std::move(json)},
        [](gpointer data) { delete static_cast<Delivery*>(data); });
  };
}

// Shows the file chooser and returns at once; the answer comes from the "response" handler. The
// page gets an array of paths when several may be chosen, one path when not, and null when the
// user cancels.
void open_dialog(WindowContext& context, const BridgeDialog& request, BridgeAnswer answer) {
  const GtkFileChooserAction action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  const std::string title = request.title.empty() ? std::string("Open") : request.title;
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), context.window, action, nullptr, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), request.multiple);
  for (const BridgeFileFilter& kind : request.filters) {
    // Starts with a floating reference, which the chooser takes over in
    // gtk_file_chooser_add_filter, so nothing is released here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, kind.name.c_str());
    // GTK 3's patterns tell case apart: "*.[pP][dD][fF]" finds "a.pdf" and "B.PDF" alike. The
    // extensions are letters and digits alone, so nothing in them is read as a pattern.
    for (const std::string& extension : kind.extensions) {
      std::string pattern = "*.";
      // The character is unsigned because std::isalpha and std::tolower are undefined for negative
      // values.
      for (unsigned char c : extension) {
        // Letters become a pair in brackets and digits stay as they are: "mp3" gives
        // "*.[mM][pP]3".
        if (std::isalpha(c)) {
          pattern += fmt::format("[{}{}]", static_cast<char>(std::tolower(c)),
                                 static_cast<char>(std::toupper(c)));
        } else {
          pattern += static_cast<char>(c);
        }
      }
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(dialog), filter);
  }
  // GTK's own dialog opens on its recent files, where no folder can be chosen, not even a typed
  // one: a folder is looked for from the home folder.
  if (request.directory) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), g_get_home_dir());
  }
  // What the response needs after this function has returned. The signal's closure owns it and
  // deletes it when the dialog goes.
  struct Waiting {
    BridgeAnswer answer;
    bool multiple;
  };
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
        auto* waiting = static_cast<Waiting*>(data);
        // Stays null on any response but accept, and also when a single choice was left out for
        // its name.
        nlohmann::json chosen = nullptr;
        if (response == GTK_RESPONSE_ACCEPT) {
          nlohmann::json paths = nlohmann::json::array();
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
          // A name that is not UTF-8 cannot travel as text; it is left out, as from a drop.
          for (GSList* f = files; f != nullptr; f = f->next) {
            const char* name = static_cast<char*>(f->data);
            if (g_utf8_validate(name, -1, nullptr)) paths.push_back(name);
          }
          // Both the list and its strings belong to the caller; the paths were copied into the
          // JSON above.
          g_slist_free_full(files, g_free);
          // The shape follows what was asked, not how many were picked: one file chosen in a
          // multiple dialog still arrives as an array of one.
          if (waiting->multiple) {
            chosen = paths;
          } else if (!paths.empty()) {
            chosen = paths.front();
          }
        }
        // Cancelling counts as success with null, so the page's promise is not rejected for it.
        waiting->answer(true, json_text(chosen));
        // Drops the reference the dialog was created with. It comes last because `waiting` is
        // freed along with the dialog's handlers.
        g_object_unref(native);
      }),
      new Waiting{std::move(answer), request.multiple},
      +[](gpointer data, GClosure*) { delete static_cast<Waiting*>(data); }, G_CONNECT_DEFAULT);
  // Modal keeps the owner window from taking input while the chooser is open.
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// The request comes as a message from the page, with no button event to take values from. The
// pointer's position is therefore read from the seat in root coordinates, button 1 is assumed, and
// the current time stands in for the event's.
void start_move_drag(GtkWindow* window) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
}

// Turns one message from the page into one reply. TRUE tells WebKit that the reply is taken care
// of, even when the answer only comes later.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  // The context comes from the value without a reference of its own, so one is taken here for
  // send_reply to release.
  auto* pending = new PendingReply{webkit_script_message_reply_ref(reply),
                                   JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
  BridgeAnswer answer = answer_for(pending);
  // Numbers and objects are refused rather than turned into text; the parser below reads strings
  // only.
  if (!jsc_value_is_string(value)) {
    answer(false, error_json("The page asked for something it may not: not a message."));
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  auto request = read_bridge_request(text);
  // The string was allocated for the caller and has to go back through g_free, on the failing path
  // too, hence before the check.
  g_free(text);
  if (!request) {
    answer(false, error_json(request.error().text()));
    return TRUE;
  }
  // One branch for each kind of request. The final else takes whatever is left as a window move,
  // so a new kind needs its own branch before it.
  if (auto* invoke = std::get_if<BridgeInvoke>(&*request)) {
    // The handler gets the answer itself and may keep it; the other branches, apart from the
    // dialog, answer before returning.
    context.handler->on_command(context.label, std::move(invoke->command), std::move(invoke->args),
                                std::move(answer));
  } else if (auto* dialog = std::get_if<BridgeDialog>(&*request)) {
    open_dialog(context, *dialog, std::move(answer));
  } else if (auto* clip = std::get_if<BridgeClipboard>(&*request)) {
    auto written = set_clipboard_text(clip->text);
    answer(static_cast<bool>(written), written ? "null" : error_json(written.error().text()));
  } else if (auto* url = std::get_if<BridgeOpenUrl>(&*request)) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url->url.c_str(), nullptr, &error)) {
      answer(true, "null");
    } else {
      // The error is read before it is freed below; error_json makes its own copy of the words.
      answer(false,
             error_json(error != nullptr ? error->message : "No browser opens this address."));
      if (error != nullptr) g_error_free(error);
    }
  } else {
    start_move_drag(context.window);
    answer(true, "null");
  }
  return TRUE;
}

// Looks through the formats the drag's source offers. Atoms are interned, so equal names are equal
// pointers and no text is compared.
bool offers_files(GdkDragContext* drag) {
  GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(drag); t != nullptr; t = t->next) {
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  }
  return false;
}

void tell_page(WindowContext& context, DropKind kind,
               const std::vector<std::filesystem::path>& paths, double x, double y) {
  // The window's owner hears of the drag before the page does, with the same kind and paths.
  context.handler->on_file_drag(context.label, kind, paths);
  // The page is told device pixels: a pointer at (100, 40) on a view with scale 2 is reported as
  // (200, 80).
  const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(context.view));
  std::string script = drop_script(kind, paths, x * scale, y * scale);
  webkit_web_view_evaluate_javascript(context.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// Files from a file manager are the program's to read: the page gets their paths, which a web
// view's own drop would hide from it. Other drags (text inside the page) stay WebKit's.
gboolean on_drag_motion(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                        gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  // FALSE passes the drag on to WebKit's own handler.
  if (!offers_files(drag)) return FALSE;
  // Each motion needs a status in reply, or the source takes the place under the pointer as
  // refusing the drop.
  gdk_drag_status(drag, GDK_ACTION_COPY, time);
  if (context.dragging_files) {
    if (context.entered) tell_page(context, DropKind::Over, {}, x, y);
    return TRUE;
  }
  // The files are read while the drag is over the window, without ending it, so that the enter
  // carries them (a wheel shows their choices before anything is dropped).
  context.dragging_files = true;
  // Kept because the files arrive later, in on_drag_data, and the enter should name the place
  // where the drag came in.
  context.enter_x = x;
  context.enter_y = y;
  // Counted before asking, so that on_drag_data knows the answer as ours however soon it comes.
  ++context.requests;
  gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
  return TRUE;
}

void on_drag_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  // Not a drag of files we took up, so WebKit's handler gets the leave.
  if (!context.dragging_files) return;
  context.dragging_files = false;
  // A drop is preceded by a leave; the drop itself tells the page.
  if (!context.asked_for_files && context.entered) tell_page(context, DropKind::Leave, {}, 0, 0);
  if (!context.asked_for_files) context.entered = false;
  // WebKit was not shown this drag's motion, so it is not shown its leave either.
  g_signal_stop_emission_by_name(widget, "drag-leave");
}

gboolean on_drag_drop(GtkWidget* widget, GdkDragContext* drag, gint x, gint y, guint time,
                      gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  if (!offers_files(drag)) return FALSE;
  // From here the next answer counts as the drop's, whichever request it belongs to.
  context.asked_for_files = true;
  context.drop_x = x;
  context.drop_y = y;
  // A drop made while the first reading is still open brings the count to 2. The first answer then
  // delivers the drop and leaves 1; the second brings it to 0, finds no flag set and does nothing.
  ++context.requests;
  gtk_drag_get_data(widget, drag, gdk_atom_intern_static_string("text/uri-list"), time);
  // Accepts the drop without ending it; gtk_drag_finish in on_drag_data does that once the files
  // are known.
  return TRUE;
}

void on_drag_data(GtkWidget* widget, GdkDragContext* drag, gint, gint, GtkSelectionData* selection,
                  guint, guint time, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  // No request of ours is open, so the data belongs to WebKit and the signal goes on to it.
  if (context.requests == 0) return;
  --context.requests;
  // Keeps our answer from WebKit's handler, which did not ask for it.
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  std::vector<std::filesystem::path> paths;
  const guchar* bytes = gtk_selection_data_get_data(selection);
  const gint length = gtk_selection_data_get_length(selection);
  // A failed reading has no bytes or a negative length. The paths then stay empty, and the drop or
  // enter is still reported.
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
    // Success is reported only if at least one path was read. FALSE tells the source not to delete
    // the files, since this was a copy.
    gtk_drag_finish(drag, !paths.empty(), FALSE, time);
  } else if (context.dragging_files && !context.entered) {
    // Reached only while the drag is still over the window; an answer that comes after a leave is
    // dropped, so no enter follows it.
    context.entered = true;
    tell_page(context, DropKind::Enter, paths, context.enter_x, context.enter_y);
  }
}

// The pages stay the program's own: any navigation to another address is refused, and so is a
// new window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // Decisions about responses are left to WebKit's default by returning FALSE.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // `data` is the string from page_root that the view owns. An address passes when it begins with
  // it, and a missing address is refused.
  const std::string& home = *static_cast<std::string*>(data);
  if (uri == nullptr || !std::string_view(uri).starts_with(home)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

// Refuses whatever a page asks permission for; TRUE keeps WebKit from deciding as well.
gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

// Only the start and the finish are passed on; the redirect and commit events between them are
// ignored.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  if (event == WEBKIT_LOAD_STARTED) context.handler->on_page_loading(context.label);
  if (event == WEBKIT_LOAD_FINISHED) context.handler->on_page_loaded(context.label);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  context.handler->on_close_request(context.label);
  // TRUE stops GTK from destroying the window, to which GtkWebWindow still points. Whether it
  // closes or hides is the handler's decision.
  return TRUE;
}

// The address with an empty page name, from the same function that makes the windows' addresses,
// so that on_decide_policy compares like with like.
std::string page_root(const WebViewSettings& settings) {
  if (settings.dev_server) return page_address("", *settings.dev_server);
  return page_address("", std::nullopt);
}

}  // namespace

// Gives the pointer's place in device pixels, using the scale of the monitor it is on: (300, 200)
// at scale 2 becomes (600, 400). With no monitor found the scale is 1.
std::optional<PhysicalPoint> GdkDesktop::cursor_position() {
  return on_main<std::optional<PhysicalPoint>>([]() -> std::optional<PhysicalPoint> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr) return std::nullopt;
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
    const int scale = monitor != nullptr ? gdk_monitor_get_scale_factor(monitor) : 1;
    return PhysicalPoint{x * scale, y * scale};
  });
}

// No value means that the display could not be asked; an empty list means that it was asked and
// has no monitors.
std::optional<std::vector<Monitor>> GdkDesktop::monitors() {
  return on_main<std::optional<std::vector<Monitor>>>([]() -> std::optional<std::vector<Monitor>> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    std::vector<Monitor> list;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitor_record(gdk_display_get_monitor(display, i)));
    }
    return list;
  });
}

std::optional<Monitor> GdkDesktop::primary_monitor() {
  return on_main<std::optional<Monitor>>([]() -> std::optional<Monitor> {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
    // A display may have no primary monitor, so callers must be ready for no value even when
    // monitors() lists some.
    if (monitor == nullptr) return std::nullopt;
    return monitor_record(monitor);
  });
}

// Takes over the window, which the destructor destroys. The view lives inside it and needs no
// separate release.
GtkWebWindow::GtkWebWindow(std::string label, GtkWindow* window, WebKitWebView* view,
                           std::string address, bool see_through, bool fixed_size)
    : label_(std::move(label)),
      window_(window),
      view_(view),
      address_(std::move(address)),
      see_through_(see_through),
      fixed_size_(fixed_size) {
  if (fixed_size_) {
    // GTK keeps a window it may not resize at the size it first had once it has been hidden, so
    // the toolkit may resize it and the window manager is held to the program's size instead.
    gtk_window_set_resizable(window_, TRUE);
    int width = 0;
    int height = 0;
    // The default size that create_web_window set earlier; set_size then fixes it as both the
    // smallest and the largest size.
    gtk_window_get_default_size(window_, &width, &height);
    set_size(width, height);
  }
  if (see_through_) {
    g_signal_connect(window_, "draw", G_CALLBACK(clear_before_page), this);
    // The screen outlives the window, so this handler would be called on a deleted object. Its id
    // is kept for the destructor, while the "draw" handler above goes with the window itself.
    compositing_handler_ = g_signal_connect_swapped(
        gtk_widget_get_screen(GTK_WIDGET(window_)), "composited-changed",
        G_CALLBACK(+[](gpointer self) { static_cast<GtkWebWindow*>(self)->follow_compositing(); }),
        this);
  }
  // Called before the window is first shown, while its visual can still be chosen without
  // rebuilding it.
  follow_compositing();
}

gboolean GtkWebWindow::clear_before_page(GtkWidget*, cairo_t* cr, gpointer self) {
  // Where a compositor blends the window, the web view's clear background is drawn over what the
  // window held before, and the page's changes would pile up on the old pixels (a label over the
  // last one, a translucent panel darker at every change): the part about to be drawn is made
  // transparent first. Runs before the window draws its web view.
  if (!static_cast<GtkWebWindow*>(self)->blends_) return FALSE;
  cairo_save(cr);
  // SOURCE replaces the pixels along with their alpha. With the usual OVER, painting a clear
  // colour would change nothing.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  // FALSE lets the drawing go on to the web view.
  return FALSE;
}

void GtkWebWindow::load_page() {
  // Each show or focus made while waiting comes through here; without this check each would start
  // the page again.
  if (loaded_) return;
  loaded_ = true;
  webkit_web_view_load_uri(view_, address_.c_str());
}

GtkWebWindow::~GtkWebWindow() {
  // Zero when the window is not see-through, as no handler was connected then.
  if (compositing_handler_ != 0) {
    g_signal_handler_disconnect(gtk_widget_get_screen(GTK_WIDGET(window_)), compositing_handler_);
  }
  gtk_widget_destroy(GTK_WIDGET(window_));
}

// Fits a see-through window to whether the screen blends windows now. Runs once from the
// constructor and again each time compositing is switched on or off.
void GtkWebWindow::follow_compositing() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  const bool blends = see_through_ && rgba != nullptr && gdk_screen_is_composited(screen);
  // Does nothing when the answer has not changed, which avoids hiding and showing the window for
  // no reason. followed_ lets the first run through, when blends_ holds no answer yet.
  if (followed_ && blends == blends_) return;
  const bool first = !followed_;
  followed_ = true;
  blends_ = blends;
  if (!see_through_) return;

  // Visibility, focus and position are read now because hiding the window loses them.
  const bool shown = gtk_widget_get_visible(widget);
  const bool active = gtk_window_is_active(window_);
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  // A native window's visual is fixed when it is created, so a realized window has to be taken
  // down to change it. On the first run there is nothing to restore.
  if (!first && gtk_widget_get_realized(widget)) {
    if (shown) gtk_widget_hide(widget);
    gtk_widget_unrealize(widget);
  }
  gtk_widget_set_visual(widget, blends ? rgba : gdk_screen_get_system_visual(screen));
  // When painting is the program's own, GTK leaves out the theme's background, which would cover
  // the clear parts.
  gtk_widget_set_app_paintable(widget, blends);
  // Without blending the page's clear background would be the web view's white; the pages' own
  // dark stands behind what they draw instead, inside the cut outline.
  const GdkRGBA background =
      blends ? GdkRGBA{0, 0, 0, 0} : GdkRGBA{20 / 255.0, 16 / 255.0, 13 / 255.0, 1};
  webkit_web_view_set_background_color(view_, &background);
  apply_region();
  if (!first && shown) {
    // Moved before it is shown, so that the window comes back where it was. It then regains the
    // focus only if it had it.
    gtk_window_move(window_, x, y);
    if (active) {
      show();
      focus();
    } else {
      show_without_focus();
    }
  }
}

void GtkWebWindow::apply_region() {
  GtkWidget* widget = GTK_WIDGET(window_);
  // No region has been set yet, so the window keeps its full rectangle. A region set with no
  // rectangles is different: it leaves nothing visible or clickable.
  if (!drawn_) return;
  cairo_region_t* region = cairo_region_create();
  for (const RegionRect& r : *drawn_) {
    const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    // A union, so overlapping rectangles count once and their order does not matter.
    cairo_region_union_rectangle(region, &rect);
  }
  // Presses outside the region go to whatever lies below the window.
  gtk_widget_input_shape_combine_region(widget, region);
  // The outline too where a compositor blends the clear parts: a window manager that frames the
  // window (openbox does) gives its frame the window's outline but not its input shape, so the
  // frame would catch the presses meant for the windows below.
  gtk_widget_shape_combine_region(widget, region);
  // GTK keeps its own copy of the region, so ours is released here.
  cairo_region_destroy(region);
}

// A window still waiting for its page counts as shown, because the wish has been accepted.
// is_mapped tells what is really on the screen.
bool GtkWebWindow::is_shown() {
  return pending_ != Pending::none || gtk_widget_get_visible(GTK_WIDGET(window_));
}

void GtkWebWindow::set_drawn_region(const WindowRegion& region) {
  // Kept, not just applied, so that follow_compositing can apply it again.
  drawn_ = region;
  apply_region();
}

void GtkWebWindow::page_loaded() {
  // Set before the calls below, which would otherwise be put off again while the page is waited
  // for.
  page_ready_ = true;
  // Emptied before acting, so a later load of the page does not show a window that has been hidden
  // since.
  const Pending pending = std::exchange(pending_, Pending::none);
  switch (pending) {
    case Pending::none:
      break;
    case Pending::shown:
      show();
      break;
    case Pending::unfocused:
      show_without_focus();
      break;
    case Pending::focused:
      show();
      focus();
      break;
  }
}

void GtkWebWindow::show() {
  if (waits_for_page()) {
    // A plain show does not weaken an earlier wish: focus() then show() stays `focused`, and
    // show_without_focus() then show() stays `unfocused`.
    if (pending_ == Pending::none) pending_ = Pending::shown;
    load_page();
    return;
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkWebWindow::hide() {
  // Forgets a waiting show, or the window would appear by itself when its page finished loading.
  pending_ = Pending::none;
  gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkWebWindow::focus() {
  if (waits_for_page()) {
    // Replaces any earlier wish, as the focus includes showing.
    pending_ = Pending::focused;
    load_page();
    return;
  }
  gtk_window_present(window_);
}

void GtkWebWindow::unminimize() {
  gtk_window_deiconify(window_);
}

void GtkWebWindow::show_without_focus() {
  if (waits_for_page()) {
    pending_ = Pending::unfocused;
    load_page();
    return;
  }
  // Must be set before the window is mapped, which is when the window manager decides on the
  // focus.
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_window_set_keep_above(window_, TRUE);
  gtk_widget_show_all(GTK_WIDGET(window_));
  // Brings a window that is already mapped to the top without activating it. There is no native
  // window before the widget is realized.
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_raise(native);
}

void GtkWebWindow::set_size(double width, double height) {
  // Rounds to the nearest unit and keeps at least 1, which GTK requires: 320.5 gives 321 and 0.2
  // gives 1.
  const int w = std::max(1, static_cast<int>(width + 0.5));
  const int h = std::max(1, static_cast<int>(height + 0.5));
  // The new limits come before the resize. A window held at 400x300 would otherwise have a resize
  // to 500x300 cut back to its old limits.
  if (fixed_size_) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    gtk_window_set_geometry_hints(
        window_, nullptr, &hints,
        static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(window_, w, h);
}

void GtkWebWindow::set_position(double x, double y) {
  gtk_window_move(window_, static_cast<int>(x + 0.5), static_cast<int>(y + 0.5));
}

// Includes the window manager's frame, in device pixels: a frame 800 wide at scale 2 gives 1600.
// No value until the window has been realized.
std::optional<uint32_t> GtkWebWindow::outer_width() {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native == nullptr) return std::nullopt;
  GdkRectangle frame;
  gdk_window_get_frame_extents(native, &frame);
  return static_cast<uint32_t>(std::max(0, frame.width * gdk_window_get_scale_factor(native)));
}

std::optional<double> GtkWebWindow::scale_factor() {
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

std::optional<Monitor> GtkWebWindow::current_monitor() {
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(native), native);
  if (monitor == nullptr) return std::nullopt;
  return monitor_record(monitor);
}

bool GtkWebWindow::is_mapped() const {
  return gtk_widget_get_mapped(GTK_WIDGET(window_));
}

// Sends the script and does not wait; neither its result nor an error in it is reported.
// call_async is for scripts whose answer matters.
void GtkWebWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

// Runs `body` as the body of an async function, so it may await and its `return` is the answer.
// `done` gets that answer as JSON text, or an error, once and from the main loop.
void GtkWebWindow::call_async(const std::string& body,
                              std::function<void(Result<std::string>)> done,
                              const std::string& world) {
  using Done = std::function<void(Result<std::string>)>;
  // An empty `world` becomes null, which runs the script in the page's own world beside its
  // variables.
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        // Takes over the callback that was allocated for the call, so every way out of this
        // function frees it.
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value == nullptr) {
          std::string message = error != nullptr ? error->message : "The page did not answer.";
          if (error != nullptr) g_error_free(error);
          (*callback)(fail(CoreError::message(std::move(message))));
          return;
        }
        char* json = jsc_value_to_json(value, 0);
        // A result with no JSON form, such as undefined, is given as "null".
        std::string text = json != nullptr ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*callback)(std::move(text));
      },
      new Done(std::move(done)));
}

WebKitWebContext* create_web_context(const WebViewSettings& settings) {
  WebKitWebContext* context = webkit_web_context_new();
  // The schemes belong to this context, so only views made with it can load the program's pages.
  register_web_schemes(context, settings.pages_folder, settings.file_origin);
  // Nothing the pages hold is worth keeping between runs.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

// The bridge script and the message channel are put on the content manager before the view exists,
// so even its first page finds them. The page itself is loaded by the first show or focus.
Result<std::unique_ptr<GtkWebWindow>> create_web_window(const WindowProperties& wanted,
                                                        WebKitWebContext* web_context,
                                                        const WebViewSettings& settings,
                                                        BridgeHandler& handler) {
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (widget == nullptr) {
    return fail(CoreError::message(fmt::format("failed to create the window {}", wanted.label)));
  }
  GtkWindow* window = GTK_WINDOW(widget);
  gtk_window_set_title(window, std::string(wanted.title).c_str());
  gtk_window_set_default_size(window, static_cast<int>(wanted.size.width),
                              static_cast<int>(wanted.size.height));
  gtk_window_set_resizable(window, wanted.resizable);
  gtk_window_set_decorated(window, wanted.decorated);
  gtk_window_set_keep_above(window, wanted.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, !wanted.in_taskbar);
  gtk_window_set_skip_pager_hint(window, !wanted.in_taskbar);
  gtk_window_set_focus_on_map(window, wanted.focus_on_show);
  if (wanted.on_all_workspaces) gtk_window_stick(window);
  // Of use for resizable windows; for a fixed size the GtkWebWindow constructor replaces these
  // limits with its own.
  if (wanted.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(wanted.min_size->width);
    hints.min_height = static_cast<int>(wanted.min_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script =
      bridge_script(settings.record_events, settings.file_address_base, settings.late_listening);
  // Runs before the page's own scripts, which can then count on the bridge, and only in the top
  // frame, so embedded frames do not get it.
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string channel(kBridgeChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                         nullptr);

  // Made through g_object_new because both properties can only be given at construction.
  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                   "user-content-manager", content, nullptr));
  // The view holds its own reference from here on.
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  // The inspector is available only when the pages come from a development server.
  webkit_settings_set_enable_developer_extras(web_settings, settings.dev_server.has_value());
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  choose_page_drawing(web_settings, wanted.transparent);

  auto* context = new WindowContext{
      .label = std::string(wanted.label), .handler = &handler, .window = window, .view = view};
  // The context is freed with the view. The window's and the content manager's handlers use it
  // too, which works because the view is the window's child.
  g_object_set_data_full(G_OBJECT(view), "tovik-window", context,
                         [](gpointer data) { delete static_cast<WindowContext*>(data); });
  auto* home = new std::string(page_root(settings));
  g_object_set_data_full(G_OBJECT(view), "tovik-home", home,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  // The name after "::" has to equal kBridgeChannel, under which the channel was registered, or no
  // message reaches the handler.
  g_signal_connect(content, "script-message-with-reply-received::tovik",
                   G_CALLBACK(on_script_message), context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), home);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), context);
  // Handlers connected this way run before WebKit's own for these signals, which is what lets them
  // claim a drag or stop its signal.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), context);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), context);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), context);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), context);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), context);

  // The window takes over the view's floating reference, so destroying the window releases the
  // view.
  gtk_container_add(GTK_CONTAINER(window), view_widget);
  std::optional<std::string_view> dev;
  if (settings.dev_server) dev = *settings.dev_server;
  auto made = std::make_unique<GtkWebWindow>(std::string(wanted.label), window, view,
                                             page_address(wanted.page, dev), wanted.transparent,
                                             !wanted.resizable);
  // A window not wanted at once stays without its page, which saves loading it until it is needed.
  if (wanted.visible) {
    if (wanted.focus_on_show) {
      made->show();
    } else {
      made->show_without_focus();
    }
  }
  return made;
}

// Compares the view with the stored labels directly, without building a string. The pointer is
// borrowed and null for an unknown label.
GtkWebWindow* GtkWindowSet::find(std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : found->second.get();
}

void GtkWindowSet::add(std::unique_ptr<GtkWebWindow> window) {
  // Copied before the move below, after which `window` is empty.
  std::string label = window->label();
  // A second window with the same label replaces the first and destroys it, so pointers from
  // find() to the old one become invalid.
  windows_[label] = std::move(window);
}

// The labels come in the map's sorted order, not the order in which the windows were added.
std::vector<std::string> GtkWindowSet::labels() const {
  std::vector<std::string> list;
  for (const auto& [label, window] : windows_)
    list.push_back(label);
  return list;
}

Result<void> set_clipboard_text(std::string_view text) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return fail(CoreError::message("No display to hold the clipboard."));
  GtkClipboard* clipboard = gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD);
  // The length is passed because a string_view need not end in a zero byte.
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  // Asks for the text to be kept by the desktop's clipboard manager, if there is one, so it can
  // still be pasted after the program ends.
  gtk_clipboard_store(clipboard);
  return {};
}

}  // namespace tovik
