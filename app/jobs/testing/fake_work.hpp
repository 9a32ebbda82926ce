// FakeWork: item work for tests, held at its start until the test lets it end.
//
// Each call is known by a name: the display name of a conversion's source, or of a tool
// request's first input file ("tool" without one). A gated call (the default) waits until the
// test finishes it by name or its token is cancelled (it then ends cancelled, as an engine that
// checks the token does); an ungated call ends at once. Both end with what `outcome` gives for the
// name, which may also throw to act out a fault. Waiting uses condition variables: no sleeps.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/jobs/item_work.hpp"

namespace tovik::testing {

class FakeWork final : public ItemWork {
 public:
  using Outcome = std::function<Result<ToolOutcome>(const std::string& name, const TaskContext&)>;

  FakeWork();

  Result<ToolOutcome> convert_file(const std::filesystem::path& source, Format target,
                                   const TaskContext& context) override;
  Result<ToolOutcome> execute_tool(const ToolRequest& request, const TaskContext& context) override;

  void set_gated(bool gated);
  void set_outcome(Outcome outcome);

  // Lets the running call of that name end (waiting for it to start first).
  void finish(const std::string& name);
  // Blocks until `count` calls have started in all.
  void wait_started(size_t count);
  // Blocks until exactly `count` calls are running.
  void wait_running(size_t count);

  std::vector<std::string> started() const;
  size_t running() const;
  size_t most_running() const;
  // The context the named call was given.
  TaskContext context_of(const std::string& name) const;
  // Drops the kept contexts, whose progress callables hold their registry.
  void forget_contexts();

 private:
  Result<ToolOutcome> run(const std::string& name, const TaskContext& context);

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  bool gated_ = true;
  Outcome outcome_;
  std::vector<std::string> started_;
  std::map<std::string, bool> released_;
  std::map<std::string, TaskContext> contexts_;
  size_t running_ = 0;
  size_t most_running_ = 0;
};

}  // namespace tovik::testing
