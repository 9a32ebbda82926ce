// TaskRunner: where the application's tasks run.
//
// Not the engine's Executor, which spreads the parallel pieces of one operation over a few
// fixed workers: a TaskRunner runs whole job item tasks, whose work blocks, and the short
// continuations around them.
//
// Job item tasks, the continuations of a semaphore's waiters and the deferred sending of events
// are posted to one runner. `post` never runs the task inside the call: a task may be posted
// while its poster holds a lock that the task takes. Tasks must not throw. Implementations are
// safe for concurrent use from any thread.
#pragma once

#include <functional>

namespace tovik {

using PostedTask = std::move_only_function<void()>;

class TaskRunner {
 public:
  virtual ~TaskRunner() = default;
  virtual void post(PostedTask task) = 0;
};

}  // namespace tovik
