/*
 * Fills in the parts a context was built without, and derives contexts whose progress is mapped
 * into a parent's range while settings, token and executor stay shared.
 */
#include "core/base/task_context.hpp"

#include <utility>

namespace tovik {

TaskContext::TaskContext(std::shared_ptr<const OutputSettings> settings, std::stop_token token,
                         std::shared_ptr<const ProgressFn> progress,
                         std::shared_ptr<Executor> executor)
    : settings_(std::move(settings)),
      token_(std::move(token)),
      progress_(std::move(progress)),
      executor_(std::move(executor)) {
  // The accessors dereference both pointers unchecked, so neither may stay null.
  if (!settings_) settings_ = std::make_shared<const OutputSettings>();
  if (!executor_) executor_ = tovik::shared_executor();
}

void TaskContext::progress(double fraction) const {
  // The pointer may be null or the function empty, and calling an empty std::function throws.
  if (progress_ && *progress_) (*progress_)(fraction);
}

TaskContext with_progress_range(const TaskContext& context, double start, double span) {
  // Captured by value, so the parent's callback outlives the caller's context. With start 0.5 and
  // span 0.25, a step's 0.5 arrives as 0.625.
  auto parent = context;
  auto ranged = std::make_shared<const ProgressFn>([parent, start, span](double x) {
    double value = x * span + start;
    // Written as comparisons, not std::clamp, so that a NaN reaches the parent unchanged.
    if (value < 0.0) value = 0.0;
    if (value > 1.0) value = 1.0;
    parent.progress(value);
  });
  return TaskContext(context.shared_settings(), context.token(), std::move(ranged),
                     context.shared_executor());
}

TaskContext standalone_context(OutputSettings settings) {
  return TaskContext(std::make_shared<const OutputSettings>(std::move(settings)), std::stop_token(),
                     nullptr);
}

}  // namespace tovik
