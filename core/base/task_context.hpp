// TaskContext: what every engine operation receives from the work it is part of.
//
// It carries the output settings to obey, the job's cancellation token, the callback through
// which the operation reports the fraction done, and the executor on which the operation spreads
// its own parallel work (the process-wide `shared_executor()` unless the context was given
// another). Copies are cheap and share all four parts: a cancel is seen by every copy, and every
// copy reports to the same callback. The callback may be called from any thread, as often as the
// operation likes; it must never block for long.
#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "core/base/executor.hpp"
#include "core/base/output_settings.hpp"

namespace tovik {

using ProgressFn = std::function<void(double)>;

class TaskContext {
 public:
  // A null `settings` stands for the default settings, a null `executor` for shared_executor().
  TaskContext(std::shared_ptr<const OutputSettings> settings, std::stop_token token,
              std::shared_ptr<const ProgressFn> progress,
              std::shared_ptr<Executor> executor = nullptr);

  const OutputSettings& settings() const { return *settings_; }
  const std::shared_ptr<const OutputSettings>& shared_settings() const { return settings_; }
  const std::stop_token& token() const { return token_; }

  // A cheap test, made between units of work; operations end with CoreError::cancelled() once
  // it is true.
  bool cancelled() const { return token_.stop_requested(); }

  // Reports the fraction of the work done, 0 to 1.
  void progress(double fraction) const;

  Executor& executor() const { return *executor_; }
  const std::shared_ptr<Executor>& shared_executor() const { return executor_; }

  // Runs job(i) for every i in [0, count) on the context's executor, at most `parallel` at once,
  // testing the token before each: Executor::run with this context's token.
  Result<void> run_jobs(size_t count, size_t parallel,
                        const std::function<void(size_t)>& job) const {
    return executor_->run(count, parallel, token_, job);
  }

 private:
  std::shared_ptr<const OutputSettings> settings_;
  std::stop_token token_;
  std::shared_ptr<const ProgressFn> progress_;
  std::shared_ptr<Executor> executor_;
};

// A context for one step of a longer operation: the step's fraction x reaches the parent as
// clamp(start + x * span, 0, 1). A NaN passes through unchanged. Ranges nest.
TaskContext with_progress_range(const TaskContext& context, double start, double span);

// A context for one-off work: the given settings, a token that nothing cancels and no progress.
TaskContext standalone_context(OutputSettings settings);

}  // namespace tovik
