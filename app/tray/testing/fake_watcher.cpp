/*
 * Plays the StatusNotifier watcher over GDBus: the constructor connects, registers the object and
 * asks for the name, and GLib then calls back into `call` and `property` with the instance as user
 * data. Those callbacks, like the one that sets `owned_`, run while the main context is iterated,
 * so a test has to spin the loop before it sees results. A failed connection leaves the members
 * null or zero, which the destructor and the signal code check for.
 */
#include "app/tray/testing/fake_watcher.hpp"

namespace tovik::testing {
namespace {

// Also passed as the interface name when signals are sent, so it has to match the interface in
// kWatcherXml.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// GDBus checks incoming calls against this description first, which is why `call` can unpack one
// string without testing the type.
constexpr const char* kWatcherXml = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

FakeWatcher::FakeWatcher(bool host_registered) : host_registered_(host_registered) {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (address == nullptr) {
    g_error_free(error);
    return;
  }
  // A connection of its own, so that the item and the host are different peers on the bus.
  connection_ = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!connection_) {
    g_error_free(error);
    return;
  }
  info_ = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
  static const GDBusInterfaceVTable vtable = {
      &FakeWatcher::call, &FakeWatcher::property, nullptr, {}};
  // The object is registered before the name is requested, so a client that sees the name appear
  // finds something to call.
  object_ = g_dbus_connection_register_object(connection_, kWatcherPath, info_->interfaces[0],
                                              &vtable, this, nullptr, nullptr);
  // Without flags the request queues behind a present owner of the name, and `owned_` stays false
  // meanwhile.
  owner_ = g_bus_own_name_on_connection(
      connection_, kWatcherName, G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer self) {
        static_cast<FakeWatcher*>(self)->owned_ = true;
      },
      nullptr, this, nullptr);
}

FakeWatcher::~FakeWatcher() {
  // The name goes first, so that no new client is led here, and the connection last, since the
  // steps before it still use it.
  if (owner_) g_bus_unown_name(owner_);
  // A call already on its way is then answered with an error, not by this object.
  if (object_) g_dbus_connection_unregister_object(connection_, object_);
  if (info_) g_dbus_node_info_unref(info_);
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

void FakeWatcher::set_host_registered(bool registered) {
  // Worked out before the old value is overwritten: false to true announces, while true to true
  // and true to false stay silent. The new value is stored before the signal, so a client that
  // reads the property in response gets true.
  const bool announce = registered && !host_registered_;
  host_registered_ = registered;
  if (announce && connection_) {
    g_dbus_connection_emit_signal(connection_, nullptr, kWatcherPath, kWatcherName,
                                  "StatusNotifierHostRegistered", nullptr, nullptr);
  }
}

void FakeWatcher::call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                       const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                       gpointer self) {
  auto* watcher = static_cast<FakeWatcher*>(self);
  const gchar* item = nullptr;
  g_variant_get(parameters, "(&s)", &item);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    watcher->items.emplace_back(sender, item);
    // A sender ":1.7" with the path "/Item" is announced as ":1.7/Item".
    std::string registered = std::string(sender) + item;
    g_dbus_connection_emit_signal(connection, nullptr, kWatcherPath, kWatcherName,
                                  "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", registered.c_str()), nullptr);
  }
  // Both methods get this empty reply; registering a host has no other effect here.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0 && watcher->on_item) watcher->on_item();
}

GVariant* FakeWatcher::property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                const gchar* name, GError**, gpointer self) {
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) {
    auto* watcher = static_cast<FakeWatcher*>(self);
    ++watcher->host_reads;
    return g_variant_new_boolean(watcher->host_registered_);
  }
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  // The remaining property is the item list, reported empty whatever `items` holds.
  return g_variant_new_strv(nullptr, 0);
}

}  // namespace tovik::testing
