/*
 * Turns paths into file URIs and hands them to the desktop. reveal tries show_items first and
 * falls back to launch_default on the parent folder, so a failed D-Bus attempt is dropped and only
 * the fallback's error reaches the caller.
 */
#include "app/desktop_services/gio_desktop.hpp"

#include <string>

#include <gio/gio.h>

#include "app/pages/file_lists.hpp"

namespace tovik {
namespace {

// The GError's own text as the failure, freeing the error.
CoreError take_error(GError* error, const char* fallback) {
  // The text is copied into a string first, because g_error_free also frees the message.
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return CoreError::message(std::move(text));
}

Result<void> launch_default(const std::string& uri) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  return fail(take_error(error, "No program opens this item."));
}

bool show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  // The call consumes the floating parameters, so they need no unref. With no answer in 5000 ms it
  // fails, and reveal opens the folder instead.
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

}  // namespace

Result<void> GioOpener::reveal(const std::filesystem::path& path) {
  if (show_items(file_uri(path))) return {};
  // Made absolute first, since a bare "a.png" has an empty parent path.
  return launch_default(file_uri(std::filesystem::absolute(path).parent_path()));
}

Result<void> GioOpener::open_path(const std::filesystem::path& path) {
  return launch_default(file_uri(path));
}

}  // namespace tovik
