// Calls from another thread into the toolkit, which lives on the main thread: the work runs there
// and the caller waits for its answer. Once the program ends (`end`), the main loop runs no more,
// so a waiting call gives up, a new one gives up at once, and work not yet run is never run; the
// caller gets none. The work must own what it uses, for it may still run after its caller gave
// up. On the main thread the work runs at once. Safe for concurrent use.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <glib.h>

namespace tovik {

class MainThreadCalls {
 public:
  // Over the default main context, the toolkit's.
  MainThreadCalls() : MainThreadCalls(g_main_context_default()) {}
  explicit MainThreadCalls(GMainContext* context);

  template <typename T>
  std::optional<T> call(std::function<T()> work) {
    if (g_main_context_is_owner(context_)) return work();
    auto answer = std::make_shared<std::optional<T>>();
    if (!run_and_wait([answer, work = std::move(work)] { *answer = work(); })) return std::nullopt;
    return std::move(*answer);
  }

  void end();

 private:
  struct Shared;
  // Runs `work` on the main thread and waits for it; false when the calls end first.
  bool run_and_wait(std::function<void()> work);

  GMainContext* context_;
  std::shared_ptr<Shared> shared_;
};

// The program's, over the toolkit's main loop; the program ends them as it shuts down.
MainThreadCalls& main_thread_calls();

}  // namespace tovik
