#include "app/web/gtk_web_window.hpp"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>

#include "app/pages/bridge_messages.hpp"
#include "app/web/internal/file_drags.hpp"
#include "app/web/internal/monitor_record.hpp"
#include "app/web/internal/page_bridge.hpp"
#include "app/web/internal/web_schemes.hpp"
#include "app/web/internal/window_context.hpp"
#include "app/web/web_renderer.hpp"

namespace tovik {
namespace {

// What the see-through pages draw on where the screen cannot blend: their panels' own dark.
constexpr GdkRGBA kPageDark{20 / 255.0, 16 / 255.0, 13 / 255.0, 1};

// How long a hiding window waits for its page's frames before it hides anyway; and a covered
// one before it shows its page anyway.
constexpr guint kHideWaitMs = 1000;

// The frames a covered page draws at its new size before it is shown.
constexpr int kCoveredFrames = 3;

// The pages stay the program's own: any navigation to another address is refused, and so is a
// new window.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string& home = *static_cast<std::string*>(data);
  if (uri == nullptr || !std::string_view(uri).starts_with(home)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

gboolean on_permission(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  webkit_permission_request_deny(request);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  if (event == WEBKIT_LOAD_STARTED) context.handler->on_page_loading(context.label);
  if (event == WEBKIT_LOAD_FINISHED) context.handler->on_page_loaded(context.label);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto& context = *static_cast<WindowContext*>(data);
  context.handler->on_close_request(context.label);
  return TRUE;
}

// What tells every window manager that a window never takes the keys, on each native window
// made for it: no time of a user's action (so none focuses it when it maps), and of the ways to
// take the focus only none (the toolkit offers the window manager to hand the focus over, which
// some do on a map or a click whatever the input hint says).
void refuse_focus(GtkWidget* widget, gpointer) {
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr || !GDK_IS_X11_WINDOW(native)) return;
  gdk_x11_window_set_user_time(native, 0);
  Display* display = GDK_WINDOW_XDISPLAY(native);
  const Window xid = GDK_WINDOW_XID(native);
  Atom* protocols = nullptr;
  int count = 0;
  if (!XGetWMProtocols(display, xid, &protocols, &count)) return;
  const Atom take_focus =
      gdk_x11_get_xatom_by_name_for_display(gdk_window_get_display(native), "WM_TAKE_FOCUS");
  std::vector<Atom> kept;
  for (int i = 0; i < count; ++i) {
    if (protocols[i] != take_focus) kept.push_back(protocols[i]);
  }
  XFree(protocols);
  XSetWMProtocols(display, xid, kept.data(), static_cast<int>(kept.size()));
}

// The window's own fill: the pages' dark, or clear where the screen blends.
void paint_fill(cairo_t* cr, bool blends) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  if (blends) {
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
  } else {
    cairo_set_source_rgb(cr, kPageDark.red, kPageDark.green, kPageDark.blue);
  }
  cairo_paint(cr);
  cairo_restore(cr);
}

int whole_pixels(double length) {
  return std::max(1, static_cast<int>(length + 0.5));
}

std::string page_root(const WebViewSettings& settings) {
  if (settings.dev_server) return page_address("", *settings.dev_server);
  return page_address("", std::nullopt);
}

}  // namespace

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
    gtk_window_get_default_size(window_, &width, &height);
    set_size(width, height);
  }
  if (see_through_) {
    g_signal_connect(window_, "draw", G_CALLBACK(paint_background), this);
    // GDK gives a window that has been moved or resized the input shape it knows again, which
    // a covered window must not have yet; and a move alone paints nothing, where a covered
    // window looks at its place.
    g_signal_connect_swapped(window_, "configure-event", G_CALLBACK(+[](gpointer self) -> gboolean {
                               auto* moved = static_cast<GtkWebWindow*>(self);
                               if (moved->cover_ == Cover::resizing) {
                                 moved->apply_region();
                                 gtk_widget_queue_draw(GTK_WIDGET(moved->window_));
                               }
                               return FALSE;
                             }),
                             this);
    g_signal_connect_after(window_, "realize", G_CALLBACK(prepare_native), this);
    compositing_handler_ = g_signal_connect_swapped(
        gtk_widget_get_screen(GTK_WIDGET(window_)), "composited-changed",
        G_CALLBACK(+[](gpointer self) { static_cast<GtkWebWindow*>(self)->follow_compositing(); }),
        this);
  }
  follow_compositing();
}

gboolean GtkWebWindow::paint_background(GtkWidget* widget, cairo_t* cr, gpointer self) {
  // Runs before the window draws its web view, which may have nothing to draw yet (a first
  // mapping) or only its last frame at an older, smaller size. Where a compositor blends the
  // window, the part about to be drawn is made transparent: the web view's clear background is
  // drawn over what the window held before, and the page's changes would pile up on the old
  // pixels (a label over the last one, a translucent panel darker at every change). Without one
  // it is the pages' dark, never the theme's light window background.
  auto* window = static_cast<GtkWebWindow*>(self);
  paint_fill(cr, window->blends_);
  if (window->cover_ == Cover::none) return FALSE;
  // Covered, the web view still draws, under the fill: its page goes on drawing only as long as
  // its frames are taken.
  if (GtkWidget* view = gtk_bin_get_child(GTK_BIN(widget))) {
    gtk_container_propagate_draw(GTK_CONTAINER(widget), view, cr);
  }
  paint_fill(cr, window->blends_);
  if (window->cover_ == Cover::resizing && !window->cover_idle_.waiting() &&
      window->at_asked_place()) {
    // What the window asks of the display after this paint reaches it after the paint: the
    // outline comes back over the fill at the new size, never over what the window held before.
    window->cover_idle_.when_idle([window] { window->show_covered(); });
  }
  return TRUE;
}

void GtkWebWindow::prepare_native(GtkWidget* widget, gpointer self) {
  // What the display fills the window with when it maps it, before the window draws anything:
  // on a mapping at a new size the first drawing can come at the old size, and the rest of the
  // window would show what lay on the screen below it. Transparent where a compositor blends.
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr) return;
  const GdkRGBA fill = static_cast<GtkWebWindow*>(self)->blends_ ? GdkRGBA{0, 0, 0, 0} : kPageDark;
  // Deprecated for the toolkit's own widgets, which draw their backgrounds themselves; a window
  // about to be mapped has nothing else that fills it.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gdk_window_set_background_rgba(native, &fill);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // And its outline, which GTK would hand over only after the first mapping.
  static_cast<GtkWebWindow*>(self)->apply_region();
}

void GtkWebWindow::load_page() {
  if (loaded_) return;
  loaded_ = true;
  webkit_web_view_load_uri(view_, address_.c_str());
}

GtkWebWindow::~GtkWebWindow() {
  hide_timer_.stop();
  cover_timer_.stop();
  cover_idle_.stop();
  if (compositing_handler_ != 0) {
    g_signal_handler_disconnect(gtk_widget_get_screen(GTK_WIDGET(window_)), compositing_handler_);
  }
  gtk_widget_destroy(GTK_WIDGET(window_));
}

void GtkWebWindow::follow_compositing() {
  GtkWidget* widget = GTK_WIDGET(window_);
  GdkScreen* screen = gtk_widget_get_screen(widget);
  GdkVisual* rgba = gdk_screen_get_rgba_visual(screen);
  const bool blends = see_through_ && rgba != nullptr && gdk_screen_is_composited(screen);
  if (followed_ && blends == blends_) return;
  const bool first = !followed_;
  followed_ = true;
  blends_ = blends;
  if (!see_through_) return;

  // A window waiting to hide hides now, and a covered one takes what it was asked: its native
  // window is about to be made again.
  end_cover();
  if (hiding_) finish_hide(*hidings_);
  const bool shown = gtk_widget_get_visible(widget);
  const bool active = gtk_window_is_active(window_);
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  if (!first && gtk_widget_get_realized(widget)) {
    if (shown) gtk_widget_hide(widget);
    gtk_widget_unrealize(widget);
  }
  gtk_widget_set_visual(widget, blends ? rgba : gdk_screen_get_system_visual(screen));
  // The window paints its own background (paint_background), so GTK paints none.
  gtk_widget_set_app_paintable(widget, TRUE);
  // Without blending the page's clear background would be the web view's white; the pages' own
  // dark stands behind what they draw instead, inside the cut outline.
  const GdkRGBA background = blends ? GdkRGBA{0, 0, 0, 0} : kPageDark;
  webkit_web_view_set_background_color(view_, &background);
  apply_region();
  if (!first && shown) {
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
  if (!drawn_) return;
  cairo_region_t* region = cairo_region_create();
  for (const RegionRect& r : *drawn_) {
    const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  gtk_widget_input_shape_combine_region(widget, region);
  cairo_region_destroy(region);
  // The outline is given to the display directly, not through GDK. GDK hands a window's outline
  // to the display only once the window is mapped and GDK has its size, a frame or more later,
  // and again after every move and resize: a wheel mapped at a new side would show its last
  // disc, off centre, for that long, and a covered one its outline before it has its new size
  // and place. While the window manager moves and resizes a covered window it has none, so
  // that nothing of the window shows. The outline is given even where a compositor blends the
  // clear parts: a window manager that frames the window (openbox does) gives its frame the
  // window's outline but not its input shape, so the frame would catch the presses meant for
  // the windows below.
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr || !GDK_IS_X11_WINDOW(native)) return;
  std::vector<XRectangle> rects;
  if (cover_ != Cover::resizing) {
    for (const RegionRect& r : *drawn_) {
      rects.push_back({static_cast<short>(r.x), static_cast<short>(r.y),
                       static_cast<unsigned short>(r.width),
                       static_cast<unsigned short>(r.height)});
    }
  }
  Display* display = GDK_WINDOW_XDISPLAY(native);
  for (int kind : {ShapeBounding, ShapeInput}) {
    XShapeCombineRectangles(display, GDK_WINDOW_XID(native), kind, 0, 0, rects.data(),
                            static_cast<int>(rects.size()), ShapeSet, Unsorted);
  }
}

bool GtkWebWindow::is_shown() {
  if (hiding_) return false;
  return pending_ != Pending::none || gtk_widget_get_visible(GTK_WIDGET(window_));
}

void GtkWebWindow::set_drawn_region(const WindowRegion& region) {
  drawn_ = region;
  apply_region();
}

void GtkWebWindow::conceal_until_drawn_at(double width, double height) {
  // A hidden window shows nothing of its page until it is shown again, at its new size: see
  // apply_region and hide.
  if (!see_through_ || !page_ready_ || hiding_ || !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    return;
  }
  if (whole_pixels(width) == width_ && whole_pixels(height) == height_) return;
  ++*coverings_;
  cover_ = Cover::resizing;
  // A paint at the size before must not end this covering.
  cover_idle_.stop();
  apply_region();
  gtk_widget_queue_draw(GTK_WIDGET(window_));
  // A window manager that keeps the window at another size or place, or a page that never
  // draws at the new size, still gets it shown.
  cover_timer_.after(kHideWaitMs, [this] { end_cover(); });
}

bool GtkWebWindow::at_asked_place() const {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (gtk_widget_get_allocated_width(widget) != width_ ||
      gtk_widget_get_allocated_height(widget) != height_) {
    return false;
  }
  if (!position_) return true;
  GdkWindow* native = gtk_widget_get_window(widget);
  if (native == nullptr) return false;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(native, &x, &y);
  return x == position_->first && y == position_->second;
}

void GtkWebWindow::show_covered() {
  if (cover_ != Cover::resizing) return;
  cover_ = Cover::waiting;
  apply_region();
  // The page has drawn at the new size once it has laid itself out at it and drawn frames
  // since: the web view shows a frame of the page a frame or two after the page drew it.
  const uint64_t covering = *coverings_;
  std::weak_ptr<uint64_t> alive = coverings_;
  call_async(
      fmt::format("const frame = () => new Promise((drawn) => requestAnimationFrame(drawn));\n"
                  "for (let i = 0; i < 120 && (innerWidth !== {0} || innerHeight !== {1});"
                  " ++i) await frame();\n"
                  "for (let i = 0; i < {2}; ++i) await frame();\nreturn null;",
                  width_, height_, kCoveredFrames),
      [this, alive, covering](Result<std::string>) {
        if (alive.lock()) uncover(covering);
      });
}

void GtkWebWindow::uncover(uint64_t covering) {
  if (cover_ != Cover::waiting || covering != *coverings_) return;
  end_cover();
}

void GtkWebWindow::end_cover() {
  if (cover_ == Cover::none) return;
  ++*coverings_;
  cover_ = Cover::none;
  cover_timer_.stop();
  cover_idle_.stop();
  apply_region();
  gtk_widget_queue_draw(GTK_WIDGET(window_));
}

void GtkWebWindow::page_loaded() {
  page_ready_ = true;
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
  keep_shown();
  if (waits_for_page()) {
    if (pending_ == Pending::none) pending_ = Pending::shown;
    load_page();
    return;
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
}

void GtkWebWindow::hide() {
  pending_ = Pending::none;
  end_cover();
  GtkWidget* widget = GTK_WIDGET(window_);
  if (hiding_) return;
  if (!see_through_ || !page_ready_ || !gtk_widget_get_mapped(widget)) {
    gtk_widget_hide(widget);
    return;
  }
  hiding_ = true;
  const uint64_t hiding = ++*hidings_;
  std::weak_ptr<uint64_t> alive = hidings_;
  call_async(
      "await new Promise((drawn) => requestAnimationFrame(() => requestAnimationFrame(drawn)));\n"
      "return null;",
      [this, alive, hiding](Result<std::string>) {
        if (alive.lock()) finish_hide(hiding);
      });
  hide_timer_.after(kHideWaitMs, [this] { finish_hide(*hidings_); });
}

void GtkWebWindow::finish_hide(uint64_t hiding) {
  if (!hiding_ || hiding != *hidings_) return;
  stop_hiding();
  gtk_widget_hide(GTK_WIDGET(window_));
}

void GtkWebWindow::keep_shown() {
  if (!hiding_) return;
  // The page frames it waits for may still come: they end nothing now.
  ++*hidings_;
  stop_hiding();
}

void GtkWebWindow::stop_hiding() {
  hiding_ = false;
  hide_timer_.stop();
}

void GtkWebWindow::focus() {
  keep_shown();
  if (waits_for_page()) {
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
  keep_shown();
  if (waits_for_page()) {
    pending_ = Pending::unfocused;
    load_page();
    return;
  }
  gtk_window_set_focus_on_map(window_, FALSE);
  gtk_window_set_keep_above(window_, TRUE);
  // GTK gives a window it has not focused yet no time of a user's action, which a window manager
  // focusing new windows takes as leave to focus it; a time of zero says not to.
  gtk_widget_realize(GTK_WIDGET(window_));
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
      native != nullptr && GDK_IS_X11_WINDOW(native) &&
      !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    gdk_x11_window_set_user_time(native, 0);
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_))) gdk_window_raise(native);
}

void GtkWebWindow::set_size(double width, double height) {
  const int w = whole_pixels(width);
  const int h = whole_pixels(height);
  width_ = w;
  height_ = h;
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
  const int left = static_cast<int>(x + 0.5);
  const int top = static_cast<int>(y + 0.5);
  position_ = {left, top};
  gtk_window_move(window_, left, top);
  // GTK moves a hidden window when it is shown only if the place differs from the last one GTK
  // itself asked for, and a move while shown does not count as asked: a wheel shown at one
  // place, moved while shown (a mode with another side), hidden and placed at the first place
  // again would map where it was last. So a hidden window's native window is moved at once.
  GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window_));
  if (native != nullptr && !gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    gdk_window_move(native, left, top);
  }
}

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

void GtkWebWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void GtkWebWindow::call_async(const std::string& body,
                              std::function<void(Result<std::string>)> done,
                              const std::string& world) {
  using Done = std::function<void(Result<std::string>)>;
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, world.empty() ? nullptr : world.c_str(), nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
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
        std::string text = json != nullptr ? json : "null";
        g_free(json);
        g_object_unref(value);
        (*callback)(std::move(text));
      },
      new Done(std::move(done)));
}

WebContext create_web_context(const WebViewSettings& settings) {
  WebKitWebContext* context = webkit_web_context_new();
  register_web_schemes(context, settings.pages_folder, settings.file_origin);
  // Nothing the pages hold is worth keeping between runs.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return WebContext(context);
}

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
  if (!wanted.accepts_focus) {
    // All before the window is realized, when GTK hands its hints to the window manager: the
    // input hint says no, and the type says it is a notice, which window managers never focus.
    gtk_window_set_accept_focus(window, FALSE);
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_NOTIFICATION);
    g_signal_connect_after(widget, "realize", G_CALLBACK(refuse_focus), nullptr);
  }
  if (wanted.on_all_workspaces) gtk_window_stick(window);
  if (wanted.min_size) {
    GdkGeometry hints{};
    hints.min_width = static_cast<int>(wanted.min_size->width);
    hints.min_height = static_cast<int>(wanted.min_size->height);
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string script =
      bridge_script(settings.record_events, settings.file_address_base, settings.late_listening);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, user_script);
  webkit_user_script_unref(user_script);
  const std::string channel(kBridgeChannel);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, channel.c_str(),
                                                                         nullptr);

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                   "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  WebKitSettings* web_settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(web_settings, settings.dev_server.has_value());
  webkit_settings_set_javascript_can_open_windows_automatically(web_settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(web_settings, FALSE);
  choose_page_drawing(web_settings, wanted.transparent);

  auto* context = new WindowContext{
      .label = std::string(wanted.label), .handler = &handler, .window = window, .view = view};
  g_object_set_data_full(G_OBJECT(view), "tovik-window", context,
                         [](gpointer data) { delete static_cast<WindowContext*>(data); });
  auto* home = new std::string(page_root(settings));
  g_object_set_data_full(G_OBJECT(view), "tovik-home", home,
                         [](gpointer data) { delete static_cast<std::string*>(data); });
  g_signal_connect(content, "script-message-with-reply-received::tovik",
                   G_CALLBACK(on_script_message), context);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), home);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), context);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_drag_motion), context);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_drag_leave), context);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drag_drop), context);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_drag_data), context);
  g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), context);

  gtk_container_add(GTK_CONTAINER(window), view_widget);
  std::optional<std::string_view> dev;
  if (settings.dev_server) dev = *settings.dev_server;
  auto made = std::make_unique<GtkWebWindow>(std::string(wanted.label), window, view,
                                             page_address(wanted.page, dev), wanted.transparent,
                                             !wanted.resizable);
  if (wanted.visible) {
    if (wanted.focus_on_show) {
      made->show();
    } else {
      made->show_without_focus();
    }
  }
  return made;
}

}  // namespace tovik
