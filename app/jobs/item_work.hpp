// ItemWork: the work of one job item, as the job tasks call it.
//
// A conversion item converts one file to a target format; a tool item executes one tool
// request. The conversion and tool runner implements this interface; tests use
// testing::FakeWork. Both calls block until the work is over, run on the runner's threads
// (several at once, for different items), honour the context's token by ending with
// CoreError::cancelled() and report progress through it. A call that throws is a fault of the
// work: it ends only that item.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"
#include "core/records/tool_request.hpp"

namespace tovik {

// What finished work gives: the files or folders it wrote, in order, and a result text (only
// the checksum tool has one).
struct WorkOutcome {
  std::vector<std::filesystem::path> outputs;
  std::optional<std::string> text;

  friend bool operator==(const WorkOutcome&, const WorkOutcome&) = default;
};

class ItemWork {
 public:
  virtual ~ItemWork() = default;
  virtual Result<WorkOutcome> convert_file(const std::filesystem::path& source, Format target,
                                           const TaskContext& context) = 0;
  virtual Result<WorkOutcome> execute_tool(const ToolRequest& request,
                                           const TaskContext& context) = 0;
};

}  // namespace tovik
