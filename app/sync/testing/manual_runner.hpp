// ManualRunner: a runner for tests that runs posted tasks only when told to, on the calling
// thread, so a test decides exactly when continuations and item tasks run.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>

#include "app/sync/task_runner.hpp"

namespace tovik::testing {

class ManualRunner final : public TaskRunner {
 public:
  // Runs every task still queued, so that nothing posted is lost with the runner.
  ~ManualRunner() override;

  void post(PostedTask task) override;

  // Runs the tasks queued now and those they post, until none is left; gives how many ran.
  size_t run_all();
  // Runs the oldest queued task, if any.
  bool run_one();
  size_t queued() const;

 private:
  mutable std::mutex mutex_;
  std::deque<PostedTask> queue_;
};

}  // namespace tovik::testing
