#include "app/web/main_thread_calls.hpp"

#include <condition_variable>
#include <mutex>

namespace tovik {

struct MainThreadCalls::Shared {
  std::mutex mutex;
  std::condition_variable answered;
  bool ended = false;
};

MainThreadCalls::MainThreadCalls(GMainContext* context)
    : context_(context), shared_(std::make_shared<Shared>()) {}

void MainThreadCalls::end() {
  std::lock_guard lock(shared_->mutex);
  shared_->ended = true;
  shared_->answered.notify_all();
}

bool MainThreadCalls::run_and_wait(std::function<void()> work) {
  struct Call {
    std::shared_ptr<Shared> shared;
    std::function<void()> work;
    bool done = false;
  };
  auto call = std::make_shared<Call>(Call{shared_, std::move(work)});
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->ended) return false;
  }
  // An idle source of the main context, never g_main_context_invoke: that runs the work on the
  // calling thread whenever the main thread does not hold the context, as after its loop ended.
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto& posted = **static_cast<std::shared_ptr<Call>*>(data);
        {
          std::lock_guard lock(posted.shared->mutex);
          if (posted.shared->ended) return G_SOURCE_REMOVE;
        }
        posted.work();
        std::lock_guard lock(posted.shared->mutex);
        posted.done = true;
        posted.shared->answered.notify_all();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Call>(call),
      [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
  g_source_attach(source, context_);
  g_source_unref(source);
  std::unique_lock lock(shared_->mutex);
  shared_->answered.wait(lock, [&] { return call->done || shared_->ended; });
  return call->done;
}

MainThreadCalls& main_thread_calls() {
  // Never destroyed: threads may call it while the statics go.
  static auto* calls = new MainThreadCalls;
  return *calls;
}

}  // namespace tovik
