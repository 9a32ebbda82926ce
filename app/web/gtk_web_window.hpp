// A top-level window per `WindowProperties` holding one web view over GTK 3 and WebKitGTK on X11,
// and the web context the views share. Main thread only.
//
// The page may not navigate away from the pages, open windows, or be granted any permission; it
// reaches the program through the bridge (bridge_handler.hpp) and hears of file drags
// (internal/file_drags.hpp).
//
// A see-through window (the wheel, the island) shows once its page has loaded, and follows the
// screen's compositing while it runs: with a compositor it has an RGBA visual and a clear web view,
// so only what its page draws shows; without one it is opaque and its web view dark. Either way its
// outline and its input shape are the region its page draws (the X shape extension), so that only
// that shows and takes the pointer. A visual can only be chosen for a window not yet realized, so
// a change of the compositing makes the window's native window again, keeping its web view, place
// and size and showing it again when it was shown. A web view shows its last frame again when its
// window is next shown, before its page can draw anything new, so a see-through window asked to
// hide stays until its page has drawn two frames more (a page told it is hidden draws nothing), or
// a second when the page does not answer; a show in between keeps it. For the same reason a shown
// see-through window that is to show its page at another size has no outline while the window
// manager moves and resizes it (so nothing of its page's last drawing shows, cut to the new
// outline or moved with the window), covers its page with its own fill, takes its outline back
// once it has been painted at its new size and place, and uncovers the page once the page has
// drawn a few frames at the new size (or after a second).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/web/bridge_handler.hpp"
#include "app/web/internal/one_shot.hpp"
#include "app/windows/desktop.hpp"
#include "app/windows/window_properties.hpp"
#include "core/base/result.hpp"

namespace tovik {

// What every window's web view shares: one web context with the two schemes.
struct WebViewSettings {
  std::filesystem::path pages_folder;
  // The development server's address, in place of the pages' scheme.
  std::optional<std::string> dev_server;
  // The page keeps the events it received, for the test build's control socket.
  bool record_events = false;
  // The test build's slow page: the pages listen to events this long after their documents start.
  std::chrono::milliseconds late_listening{0};
  // The loopback file server's origin and address base, when it runs: the pages' policy lets
  // pictures and media come from it, and their local files' addresses point there.
  std::optional<std::string> file_origin;
  std::optional<std::string> file_address_base;
};

class GtkWebWindow final : public ShellWindow {
 public:
  // Use create_web_window. A `fixed_size` window is sized only by the program.
  GtkWebWindow(std::string label, GtkWindow* window, WebKitWebView* view, std::string address,
               bool see_through, bool fixed_size);
  ~GtkWebWindow() override;

  void show() override;
  void hide() override;
  void focus() override;
  void unminimize() override;
  void show_without_focus() override;
  void set_size(double width, double height) override;
  void set_position(double x, double y) override;
  std::optional<uint32_t> outer_width() override;
  std::optional<double> scale_factor() override;
  std::optional<Monitor> current_monitor() override;
  bool is_shown() override;
  void set_drawn_region(const WindowRegion& region) override;
  void conceal_until_drawn_at(double width, double height) override;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return view_; }
  bool is_mapped() const;
  // Whether the window shows only what its page draws by blending (a compositor runs), rather
  // than by its cut outline.
  bool blends() const { return blends_; }
  // Starts loading the window's page; later calls do nothing.
  void load_page();
  // The page has loaded: a see-through window asked to show before shows now.
  void page_loaded();

  // Runs a script in the page, answer ignored (an event or a drop).
  void run_script(const std::string& script);
  // Runs an async function body in the page and hands its result, as JSON text, or the error;
  // in the script world named `world` when one is given, else in the page's own.
  void call_async(const std::string& body, std::function<void(Result<std::string>)> done,
                  const std::string& world = {});

 private:
  // Takes the visual, background and outline for the screen's compositing as it is now; the
  // first call sets them up, later ones change only what changed.
  void follow_compositing();
  void apply_region();
  static gboolean paint_background(GtkWidget* widget, cairo_t* cr, gpointer self);
  // A native window just made: its fill and outline before it is first mapped.
  static void prepare_native(GtkWidget* widget, gpointer self);
  // Hides the window now, when the hiding numbered `hiding` is still the one asked for.
  void finish_hide(uint64_t hiding);
  // A show while the window waits to hide keeps it.
  void keep_shown();
  // No hide is waiting any more, nor its timer.
  void stop_hiding();
  // Whether the window has the size and place last asked for.
  bool at_asked_place() const;
  // The covered window has been painted at its new size and place: it takes its outline back,
  // and its page is asked for its frames at the new size.
  void show_covered();
  // Uncovers the page, when the covering numbered `covering` is still the last one.
  void uncover(uint64_t covering);
  // Gives the window its outline back and uncovers its page.
  void end_cover();
  // A see-through window shows nothing of its own, so until its page has loaded it would show
  // an empty outline: it is shown once the page has loaded, as it was last asked.
  enum class Pending { none, shown, unfocused, focused };
  bool waits_for_page() const { return see_through_ && !page_ready_; }

  std::string label_;
  GtkWindow* window_;
  WebKitWebView* view_;
  std::string address_;
  bool loaded_ = false;
  bool page_ready_ = false;
  Pending pending_ = Pending::none;
  bool see_through_;
  bool fixed_size_;
  bool blends_ = false;
  bool followed_ = false;
  gulong compositing_handler_ = 0;
  std::optional<WindowRegion> drawn_;
  // The number of the last hiding asked for, shared with the page's answer, which may come after
  // the window is gone; hiding_ while it waits.
  std::shared_ptr<uint64_t> hidings_ = std::make_shared<uint64_t>(0);
  bool hiding_ = false;
  web_internal::OneShot hide_timer_;
  // The size and place last asked for.
  int width_ = 0;
  int height_ = 0;
  std::optional<std::pair<int, int>> position_;
  // The page covered: `resizing` with an empty outline until the window has been painted at
  // its new size and place, then `waiting` for the page's frames at that size.
  enum class Cover { none, resizing, waiting };
  Cover cover_ = Cover::none;
  // The number of the last covering, shared with the page's answer, as the hidings are.
  std::shared_ptr<uint64_t> coverings_ = std::make_shared<uint64_t>(0);
  web_internal::OneShot cover_timer_;
  web_internal::OneShot cover_idle_;
};

// Creates a window with its flags; its page loads on `load_page`. A transparent window is
// see-through as described above.
Result<std::unique_ptr<GtkWebWindow>> create_web_window(const WindowProperties& wanted,
                                                        WebKitWebContext* context,
                                                        const WebViewSettings& settings,
                                                        BridgeHandler& handler);

// The shared web context with both schemes registered; the settings must outlive it. Each web
// view holds it too, so it goes with the last of them and its owner.
struct WebContextRelease {
  void operator()(WebKitWebContext* context) const { g_object_unref(context); }
};
using WebContext = std::unique_ptr<WebKitWebContext, WebContextRelease>;
WebContext create_web_context(const WebViewSettings& settings);

}  // namespace tovik
