// The wheel's short threads: the selection worker and the hiding after a gesture, each a thread of
// the program's group, which stops and joins them before the wheel's services go.
#pragma once

#include <functional>

#include "app/sync/thread_group.hpp"

namespace tovik::wheel_internal {

// Starts `work` on a new thread of `threads`; nothing while the group is stopping (the program is
// ending, and the request with it). A thread the system refuses stops the program with "failed
// to spawn thread" and the system's reason: the request it serves could not be kept.
void spawn_wheel_thread(ThreadGroup& threads, std::function<void()> work);

}  // namespace tovik::wheel_internal
