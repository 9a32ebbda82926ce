#include "core/convert/tool_runner.hpp"

#include <stop_token>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "core/base/paths.hpp"
#include "core/base/publishing.hpp"
#include "core/convert/internal/arms.hpp"

namespace tovik {

Result<ToolOutcome> execute_tool(ToolRequest request, const TaskContext& context) {
  auto outcome = std::visit(
      [&](auto&& variant) { return convert_internal::run_arm(std::move(variant), context); },
      std::move(request.value));
  // A result whose reserved name another copy of the program published under first took the
  // next free name: the outcome names the file that was written.
  if (outcome) {
    for (std::filesystem::path& output : outcome->outputs)
      output = published_path(output);
  }
  return outcome;
}

Result<void> check_input_family(std::span<const std::filesystem::path> paths, Family family,
                                std::string_view label) {
  if (paths.empty()) return fail(error_from_message(fmt::format("Add {} first.", label)));
  for (const std::filesystem::path& path : paths) {
    const std::optional<Format> format = format_of_path(path);
    if (!format || format_family(*format) != family) {
      return fail(error_from_message(fmt::format("{} isn't {}.", display_name(path), label)));
    }
  }
  return {};
}

std::string_view media_extension(const std::filesystem::path& path) {
  const std::optional<Format> format = format_of_path(path);
  return format ? format_extension(*format) : "mp4";
}

namespace convert_internal {

TaskContext run_to_end_context(const TaskContext& context) {
  return TaskContext(context.shared_settings(), std::stop_token(), nullptr,
                     context.shared_executor());
}

}  // namespace convert_internal

void remove_output_after(const CoreError& error, const std::filesystem::path& output) {
  if (error.kind() == CoreError::Kind::Io && error.io_code() == std::errc::file_exists) return;
  // A step that published under the next free name because another process took `output` left
  // its file there; the one at `output` is the other process's.
  std::error_code ignored;
  std::filesystem::remove(published_path(output), ignored);
}

}  // namespace tovik
