/*
 * Both kinds of work go through `run`, which records the call, may hold it on one condition
 * variable, then asks the outcome callable for its result. The test's side changes or waits on the
 * same state under the same mutex, and each change that a waiter looks at is followed by a wake-up
 * of all waiters.
 */
#include "app/jobs/testing/fake_work.hpp"

#include <algorithm>
#include <utility>

#include "core/base/paths.hpp"

namespace tovik::testing {

FakeWork::FakeWork()
    : outcome_([](const std::string& name, const TaskContext&) -> Result<ToolOutcome> {
        return ToolOutcome{{"/out/" + name}, std::nullopt};
      }) {}

Result<ToolOutcome> FakeWork::convert_file(const std::filesystem::path& source, Format,
                                           const TaskContext& context) {
  return run(display_name(source), context);
}

Result<ToolOutcome> FakeWork::execute_tool(const ToolRequest& request, const TaskContext& context) {
  auto files = request_input_files(request);
  return run(files.empty() ? "tool" : display_name(files.front()), context);
}

Result<ToolOutcome> FakeWork::run(const std::string& name, const TaskContext& context) {
  Outcome outcome;
  {
    std::unique_lock lock(mutex_);
    started_.push_back(name);
    contexts_.insert_or_assign(name, context);
    most_running_ = std::max(most_running_, ++running_);
    changed_.notify_all();
    bool cancelled = false;
    if (gated_) {
      std::stop_token token = context.token();
      // The wait gives the predicate's last value, so a call both released and cancelled counts as
      // released.
      bool let_go = changed_.wait(lock, token, [&] { return released_[name]; });
      cancelled = !let_go;
      // One release serves one call: a later call of the same name waits for its own `finish`.
      released_.erase(name);
    }
    --running_;
    changed_.notify_all();
    if (cancelled) return fail(CoreError::cancelled());
    // Copied under the lock but called after it, so the callable may block, throw or use this
    // object; the call no longer counts as running by then.
    outcome = outcome_;
  }
  return outcome(name, context);
}

void FakeWork::set_gated(bool gated) {
  std::lock_guard lock(mutex_);
  gated_ = gated;
}

void FakeWork::set_outcome(Outcome outcome) {
  std::lock_guard lock(mutex_);
  outcome_ = std::move(outcome);
}

void FakeWork::finish(const std::string& name) {
  std::unique_lock lock(mutex_);
  // A kept context also satisfies this after its call has ended, so finishing a name again early
  // leaves a release for its next gated call.
  changed_.wait(lock, [&] { return contexts_.contains(name); });
  released_[name] = true;
  changed_.notify_all();
}

void FakeWork::wait_started(size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return started_.size() >= count; });
}

void FakeWork::wait_running(size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return running_ == count; });
}

std::vector<std::string> FakeWork::started() const {
  std::lock_guard lock(mutex_);
  return started_;
}

size_t FakeWork::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

size_t FakeWork::most_running() const {
  std::lock_guard lock(mutex_);
  return most_running_;
}

TaskContext FakeWork::context_of(const std::string& name) const {
  std::lock_guard lock(mutex_);
  // Throws std::out_of_range for a name that has not started or was forgotten.
  return contexts_.at(name);
}

void FakeWork::forget_contexts() {
  std::lock_guard lock(mutex_);
  contexts_.clear();
}

}  // namespace tovik::testing
