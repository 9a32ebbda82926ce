/*
 * Starts work in the thread group, quietly drops it when the group is stopping, and aborts the
 * process on any other refusal.
 */
#include "app/wheel/internal/wheel_thread.hpp"

#include <cstdio>
#include <cstdlib>

namespace tovik::wheel_internal {

void spawn_wheel_thread(ThreadGroup& threads, std::function<void()> work) {
  auto started = threads.spawn(std::move(work));
  // Asked after the attempt, so a stop that began just before the spawn is not taken for a
  // failure.
  if (started || threads.stopping()) return;
  std::fprintf(stderr, "failed to spawn thread: %s\n", started.error().text().c_str());
  std::abort();
}

}  // namespace tovik::wheel_internal
