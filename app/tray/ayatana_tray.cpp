/*
 * Shows the tray icon and its GTK menu through libayatana-appindicator, and follows on the session
 * bus whether a StatusNotifier host is there to draw it. `create` builds the menu, the indicator
 * and the bus watch around one Parts object, whose address the GTK and GDBus callbacks hold. Menu
 * activations go out through `on_choice`; watcher events only update the two flags that icon_shown
 * combines. Nothing is locked: GLib delivers the bus callbacks in the main context of the thread
 * that called `create`, so that loop must run for the flags to change.
 */
#include "app/tray/ayatana_tray.hpp"

#include <cstdio>
#include <vector>

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include "app/tray/shortcut.hpp"
#include "app/tray/shortcut_keys.hpp"

namespace tovik {

namespace {

// Serves both as the bus name to watch and as the interface name of the property and the signals.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

}  // namespace

// Raw pointers to this object are held by callbacks, so it lives on the heap and must not move.
// The destructor tests the handles that may be unset, so a `create` that fails halfway can simply
// drop it.
struct AyatanaTray::Parts {
  // What a menu item's activation is handed: the tray and the choice the item stands for.
  struct ItemChoice {
    Parts* parts;
    std::string id;
  };

  ChoiceHandler on_choice;
  Log log;
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  // Borrowed from the menu, which owns the item.
  GtkWidget* gestures = nullptr;
  GtkAccelGroup* accelerators = nullptr;

  // Kept so that set_checked can block this one handler.
  gulong gestures_handler = 0;
  guint watch = 0;
  // Limits the log line to once in the tray's life, however often the watcher comes and goes.
  bool said_no_host = false;
  bool watcher_owned = false;
  bool host_registered = false;
  GDBusConnection* bus = nullptr;
  // Zero means not subscribed yet.
  guint host_signals = 0;
  // Ends the question to the watcher when the tray goes first.
  GCancellable* asking = g_cancellable_new();
  // Each choice is allocated by itself, so the address given to its signal handler holds while the
  // vector grows.
  std::vector<std::unique_ptr<ItemChoice>> choices;

  ~Parts() {
    // A property read still under way then finishes with an error, and its callback returns before
    // it touches the destroyed Parts.
    g_cancellable_cancel(asking);
    g_object_unref(asking);
    // Needs the connection, so it comes before the reference to `bus` is dropped.
    if (host_signals != 0) g_dbus_connection_signal_unsubscribe(bus, host_signals);
    if (bus) g_object_unref(bus);
    if (watch != 0) g_bus_unwatch_name(watch);
    if (indicator) g_object_unref(indicator);
    if (menu) {
      // Destroying the menu takes its items down; the unref then gives back the reference taken in
      // `create`. `choices` is a member and still exists here, so the handlers' data outlives the
      // items.
      gtk_widget_destroy(menu);
      g_object_unref(menu);
    }
    if (accelerators) g_object_unref(accelerators);
  }
};

namespace {

void on_activate(GtkMenuItem*, gpointer data) {
  auto* choice = static_cast<AyatanaTray::Parts::ItemChoice*>(data);
  choice->parts->on_choice(choice->id);
}

void on_host_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                    GVariant*, gpointer data) {
  auto* parts = static_cast<AyatanaTray::Parts*>(data);
  // The subscription names no member, so other signals of the interface arrive here too and are
  // ignored.
  if (g_strcmp0(signal, "StatusNotifierHostRegistered") == 0) parts->host_registered = true;
  if (g_strcmp0(signal, "StatusNotifierHostUnregistered") == 0) parts->host_registered = false;
}

void on_host_registered_read(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  // `data` may point to a destroyed tray when the call was cancelled, so it is used only after a
  // successful reply.
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (!reply) {
    // A watcher that cannot say keeps the benefit of the doubt it was given when it appeared.
    g_error_free(error);
    return;
  }
  GVariant* value = nullptr;
  // Unpacking "(v)" gives a new reference, so both `value` and `reply` are released below.
  g_variant_get(reply, "(v)", &value);
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
    static_cast<AyatanaTray::Parts*>(data)->host_registered = g_variant_get_boolean(value);
  }
  g_variant_unref(value);
  g_variant_unref(reply);
}

void on_watcher_appeared(GDBusConnection* connection, const gchar*, const gchar* owner,
                         gpointer data) {
  auto* parts = static_cast<AyatanaTray::Parts*>(data);
  parts->watcher_owned = true;
  // Taken as shown until the watcher says otherwise, so that one which does not keep the
  // property still counts.
  parts->host_registered = true;
  // Subscribed once, by the well-known name, so the subscription also serves a watcher that
  // restarts under a new owner.
  if (parts->host_signals == 0) {
    parts->bus = G_DBUS_CONNECTION(g_object_ref(connection));
    parts->host_signals = g_dbus_connection_signal_subscribe(
        connection, kWatcherName, kWatcherName, nullptr, kWatcherPath, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE, on_host_signal, parts, nullptr);
  }
  // Asks without blocking; the answer replaces the assumption made above.
  g_dbus_connection_call(connection, owner, kWatcherPath, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", kWatcherName, "IsStatusNotifierHostRegistered"),
                         G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, -1, parts->asking,
                         on_host_registered_read, parts);
}

// GLib also calls this soon after the watch starts if nobody owns the name. `host_registered` can
// keep its old value, since icon_shown needs both flags and the next appearance sets it anew.
void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  auto* parts = static_cast<AyatanaTray::Parts*>(data);
  parts->watcher_owned = false;
  if (parts->said_no_host) return;
  parts->said_no_host = true;
  parts->log(AyatanaTray::kNoHostLine);
}

// Shows the accelerator beside the label and hands it to the StatusNotifier host with the menu.
void show_accelerator(GtkWidget* item, GtkAccelGroup* group, std::string_view accelerator) {
  auto shortcut = parse_shortcut(accelerator);
  // An accelerator that does not parse, or has no keysym, is left out; the item itself still
  // works.
  if (!shortcut) return;
  auto keysym = shortcut_keysym(*shortcut);
  if (!keysym) return;
  // Control with Shift, for example, gives GDK_CONTROL_MASK | GDK_SHIFT_MASK, which is 4 | 1 = 5.
  unsigned mods = 0;
  if (shortcut->modifiers & kShiftModifier) mods |= GDK_SHIFT_MASK;
  if (shortcut->modifiers & kControlModifier) mods |= GDK_CONTROL_MASK;
  if (shortcut->modifiers & kAltModifier) mods |= GDK_MOD1_MASK;
  if (shortcut->modifiers & kSuperModifier) mods |= GDK_SUPER_MASK;
  gtk_widget_add_accelerator(item, "activate", group, *keysym, static_cast<GdkModifierType>(mods),
                             GTK_ACCEL_VISIBLE);
}

void write_to_stderr(std::string_view line) {
  // The length is passed along because a string_view need not end in a null character.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace

Result<std::unique_ptr<AyatanaTray>> AyatanaTray::create(std::string icon, bool gestures_checked,
                                                         ChoiceHandler on_choice, Log log) {
  auto parts = std::make_unique<Parts>();
  parts->on_choice = std::move(on_choice);
  parts->log = log ? std::move(log) : Log(write_to_stderr);

  parts->menu = gtk_menu_new();
  if (!parts->menu) return fail(CoreError::message("the tray menu could not be made"));
  // A new widget's reference is floating; sinking it makes Parts an owner whose unref is due in
  // the destructor.
  g_object_ref_sink(parts->menu);
  parts->accelerators = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(parts->menu), parts->accelerators);
  for (const TrayEntry& entry : tray_menu_entries()) {
    std::string label(entry.label);
    GtkWidget* item = nullptr;
    switch (entry.kind) {
      case TrayEntryKind::separator:
        item = gtk_separator_menu_item_new();
        break;
      case TrayEntryKind::item:
        item = gtk_menu_item_new_with_label(label.c_str());
        break;
      case TrayEntryKind::check_item:
        item = gtk_check_menu_item_new_with_label(label.c_str());
        // Set before the "activate" handler is connected, so the initial mark is not reported as a
        // choice.
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), gestures_checked);
        parts->gestures = item;
        break;
    }
    if (!item) {
      return fail(
          CoreError::message(fmt::format("the tray menu item \"{}\" could not be made", entry.id)));
    }
    if (!entry.accelerator.empty()) show_accelerator(item, parts->accelerators, entry.accelerator);
    if (entry.kind != TrayEntryKind::separator) {
      auto choice = std::make_unique<Parts::ItemChoice>(
          Parts::ItemChoice{parts.get(), std::string(entry.id)});
      // The handler gets the heap address, which stays the same when the unique_ptr moves into
      // `choices`.
      gulong handler = g_signal_connect(item, "activate", G_CALLBACK(on_activate), choice.get());
      if (item == parts->gestures) parts->gestures_handler = handler;
      parts->choices.push_back(std::move(choice));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(parts->menu), item);
  }
  gtk_widget_show_all(parts->menu);

  std::string id(kTrayIdentifier);
  parts->indicator =
      app_indicator_new(id.c_str(), icon.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!parts->indicator) return fail(CoreError::message("the tray icon could not be made"));
  std::string title(kTrayTooltip);
  app_indicator_set_title(parts->indicator, title.c_str());
  app_indicator_set_menu(parts->indicator, GTK_MENU(parts->menu));
  app_indicator_set_status(parts->indicator, APP_INDICATOR_STATUS_ACTIVE);

  // The callbacks come later from the main loop, and moving the unique_ptr into the tray leaves
  // the address given here valid.
  parts->watch = g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                  on_watcher_appeared, on_watcher_vanished, parts.get(), nullptr);
  return std::unique_ptr<AyatanaTray>(new AyatanaTray(std::move(parts)));
}

AyatanaTray::AyatanaTray(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

// Defined here, where Parts is a complete type, as unique_ptr needs to delete it.
AyatanaTray::~AyatanaTray() = default;

void AyatanaTray::set_checked(bool checked) {
  // Setting the mark activates the item; blocked, so that it is not taken for a choice.
  g_signal_handler_block(parts_->gestures, parts_->gestures_handler);
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(parts_->gestures), checked);
  g_signal_handler_unblock(parts_->gestures, parts_->gestures_handler);
}

bool AyatanaTray::checked() const {
  return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(parts_->gestures));
}

bool AyatanaTray::icon_shown() const {
  // A watcher without a host draws nothing, and a host flag left from a vanished watcher counts
  // for nothing.
  return parts_->watcher_owned && parts_->host_registered;
}

}  // namespace tovik
