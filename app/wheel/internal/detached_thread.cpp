/*
 * Gives the work to a new thread and lets go of it at once, so nothing can join it later; a failed
 * start aborts the process.
 */
#include "app/wheel/internal/detached_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tovik::wheel_internal {

void spawn_detached(std::function<void()> work) {
  try {
    std::thread(std::move(work)).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "failed to spawn thread: %s\n", error.what());
    std::abort();
  }
}

}  // namespace tovik::wheel_internal
