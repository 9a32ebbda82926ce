// Short-lived threads that nobody waits for: the selection worker and the hiding after a gesture.
#pragma once

#include <functional>

namespace tovik::wheel_internal {

// Starts `work` on a new detached thread. A thread that cannot be started stops the program with
// "failed to spawn thread" and the system's reason: the request it serves could not be kept.
void spawn_detached(std::function<void()> work);

}  // namespace tovik::wheel_internal
