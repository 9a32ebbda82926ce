// ItemWork: the work of one job item, as the job tasks call it.
//
// A conversion item converts one file to a target format; a tool item executes one tool
// request. Both give the engine's ToolOutcome: the files or folders written, in order, and the
// checksum tool's text (a conversion has none). EngineWork (engine_work.hpp) implements this
// interface over the engine; tests use testing::FakeWork. Both calls block until the work is
// over, run on the runner's threads (several at once, for different items), honour the context's
// token by ending with CoreError::cancelled() and report progress through it. A call that throws
// is a fault of the work: it ends only that item.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/formats/format_table.hpp"
#include "core/records/tool_request.hpp"

namespace tovik {

class ItemWork {
 public:
  virtual ~ItemWork() = default;
  virtual Result<ToolOutcome> convert_file(const std::filesystem::path& source, Format target,
                                           const TaskContext& context) = 0;
  virtual Result<ToolOutcome> execute_tool(const ToolRequest& request,
                                           const TaskContext& context) = 0;
};

}  // namespace tovik
