// HandOffRunner: the runner the registry gives its semaphores and its event sender, which lets a
// thread that ends an item run the next waiting item itself.
//
// An item's end records the item, sends the event and gives its permit back; the semaphore then
// posts the next waiter's continuation. Posted to the pool, that continuation wakes another thread
// while this one goes idle a moment later: a futex wake, two context switches and a cold cache for
// every item, which for a job of many small files costs more than the bookkeeping. Tasks posted
// through a HandOffRunner while a thread is inside `end_item` are kept on that thread instead and
// run there, in the order they were posted, once `end_item`'s step has returned; every other post
// goes to the wrapped runner. So nothing posted runs inside the `post` call, nor inside the
// semaphore's `release`, and a thread that runs a chain of items this way does so in a loop, not
// in nested calls. Safe on any thread; what is kept belongs to its thread alone.
#pragma once

#include <functional>

#include "app/sync/task_runner.hpp"

namespace tovik {

class HandOffRunner final : public TaskRunner {
 public:
  // `runner` must outlive this runner and every task posted to it.
  explicit HandOffRunner(TaskRunner& runner) : runner_(runner) {}

  void post(PostedTask task) override;

  // Runs `step`, keeping on this thread what is posted through any HandOffRunner meanwhile, then
  // runs what was kept (and what those tasks keep in turn) before it returns. Called inside a
  // task that such a kept task runs, it only runs `step`: the outer call runs what it kept.
  static void end_item(const std::function<void()>& step);

 private:
  TaskRunner& runner_;
};

}  // namespace tovik
