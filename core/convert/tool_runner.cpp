#include "core/convert/tool_runner.hpp"

#include <stop_token>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/held_sources.hpp"
#include "core/convert/internal/arms.hpp"
#include "core/files/output_names.hpp"

namespace tovik {

Result<ToolOutcome> execute_tool(ToolRequest request, const TaskContext& context) {
  // Every step reads the files the request's names lead to now, and writes into the folders the
  // names of its output folders lead to now, whatever becomes of the names.
  const std::vector<std::filesystem::path> sources = request_input_files(request);
  const std::vector<std::filesystem::path> folders = chosen_output_folders(context.settings());
  const SourceHold hold(sources, folders);
  return std::visit(
      [&](auto&& variant) { return convert_internal::run_arm(std::move(variant), context); },
      std::move(request.value));
}

namespace convert_internal {

TaskContext run_to_end_context(const TaskContext& context) {
  return TaskContext(context.shared_settings(), std::stop_token(), nullptr,
                     context.shared_executor());
}

}  // namespace convert_internal

}  // namespace tovik
