// status_notifier_host: a StatusNotifier host standing for a desktop's panel, for the desktop
// smoke test.
//
//   status_notifier_host
//
// Owns org.kde.StatusNotifierWatcher on the session bus, prints "ready" once the name is its own
// and "item <sender> <path>" for every item that registers, and lives until its standard input
// closes. Built with the tests only.
#include <cstdio>

#include <gio/gio.h>

#include "app/tray/testing/fake_watcher.hpp"

namespace {

gboolean on_input(GIOChannel*, GIOCondition, gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  tovik::testing::FakeWatcher watcher;
  if (watcher.connection() == nullptr) {
    std::fprintf(stderr, "status_notifier_host: no session bus\n");
    return 1;
  }
  watcher.on_item = [&watcher] {
    const auto& [sender, item] = watcher.items.back();
    std::printf("item %s %s\n", sender.c_str(), item.c_str());
    std::fflush(stdout);
  };
  while (!watcher.owned())
    g_main_context_iteration(nullptr, TRUE);
  std::printf("ready\n");
  std::fflush(stdout);
  GIOChannel* input = g_io_channel_unix_new(0);
  g_io_add_watch(input, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_input, loop);
  g_main_loop_run(loop);
  g_io_channel_unref(input);
  g_main_loop_unref(loop);
  return 0;
}
