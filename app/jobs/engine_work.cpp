/*
 * Forwards each item to the engine's free function of the same name and repacks its result as a
 * `ToolOutcome`, passing errors on unchanged.
 */
#include "app/jobs/engine_work.hpp"

#include <utility>

#include "core/convert/file_conversion.hpp"
#include "core/convert/tool_runner.hpp"

namespace tovik {

Result<ToolOutcome> EngineWork::convert_file(const std::filesystem::path& source, Format target,
                                             const TaskContext& context) {
  // The `tovik::` qualifier is needed: inside this class the bare name finds the member, which
  // would call itself without end.
  auto outputs = tovik::convert_file(source, target, context);
  if (!outputs) return fail(std::move(outputs.error()));
  return ToolOutcome{std::move(*outputs), std::nullopt};
}

Result<ToolOutcome> EngineWork::execute_tool(const ToolRequest& request,
                                             const TaskContext& context) {
  auto outcome = tovik::execute_tool(request, context);
  if (!outcome) return fail(std::move(outcome.error()));
  return ToolOutcome{std::move(outcome->outputs), std::move(outcome->text)};
}

}  // namespace tovik
