// A StatusNotifier host as a desktop's panel would be one, for tests: it owns the watcher's name
// (org.kde.StatusNotifierWatcher) on a session-bus connection of its own and records every item
// that registers with it. Whether it says a host is registered is the test's to choose, and it
// can announce one later, as a panel that starts after its watcher does.
//
// Answers on the thread-default main context it was made on; single-threaded.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gio/gio.h>

namespace tovik::testing {

class FakeWatcher {
 public:
  // Asks for the name at once; `owned` turns true once the bus has given it.
  explicit FakeWatcher(bool host_registered = true);
  ~FakeWatcher();
  FakeWatcher(const FakeWatcher&) = delete;
  FakeWatcher& operator=(const FakeWatcher&) = delete;

  // None when the session bus could not be reached.
  GDBusConnection* connection() const { return connection_; }
  bool owned() const { return owned_; }
  // Sets IsStatusNotifierHostRegistered and, when it turns true, sends
  // StatusNotifierHostRegistered.
  void set_host_registered(bool registered);

  // Each registration as (sender, the item's path or name as given).
  std::vector<std::pair<std::string, std::string>> items;
  // How often IsStatusNotifierHostRegistered was read.
  int host_reads = 0;
  // Called after each registration.
  std::function<void()> on_item;

 private:
  static void call(GDBusConnection* connection, const gchar* sender, const gchar*, const gchar*,
                   const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
                   gpointer self);
  static GVariant* property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                            const gchar* name, GError**, gpointer self);

  GDBusConnection* connection_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  guint object_ = 0;
  guint owner_ = 0;
  bool owned_ = false;
  bool host_registered_ = true;
};

}  // namespace tovik::testing
