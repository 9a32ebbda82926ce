// EngineWork: the item work of the running program, the engine's conversion of one file and its
// tool runner behind the ItemWork interface. Holds no state; safe on any thread.
#pragma once

#include "app/jobs/item_work.hpp"

namespace tovik {

class EngineWork final : public ItemWork {
 public:
  Result<ToolOutcome> convert_file(const std::filesystem::path& source, Format target,
                                   const TaskContext& context) override;
  Result<ToolOutcome> execute_tool(const ToolRequest& request, const TaskContext& context) override;
};

}  // namespace tovik
