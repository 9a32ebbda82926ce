/*
 * Runs one step over a list of files in order and stops at the first failure, giving that error
 * without the paths gathered so far; files already written are not removed here. for_each_file
 * handles the cancel check and the progress as its rules ask, and reserve_and_write builds a step
 * for it that finds an extension, reserves a name and then writes.
 */
#include "core/convert/internal/file_loop.hpp"

#include <algorithm>
#include <utility>

#include "core/convert/internal/tool_steps.hpp"
#include "core/files/output_names.hpp"

namespace tovik::convert_internal {

Result<ToolOutcome> for_each_file(std::span<const std::filesystem::path> files,
                                  const FileLoopRules& rules, const PerFileStep& step,
                                  const TaskContext& context) {
  ToolOutcome outcome;
  const double n = static_cast<double>(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    if (rules.cancel_between_files && context.cancelled()) return fail(CoreError::cancelled());
    // The third of 4 files gets 0.5 here and a share of 0.25. An empty list never enters the loop,
    // so n is not zero in these divisions.
    const double done_before = static_cast<double>(i) / n;
    Result<std::filesystem::path> written =
        rules.progress == FileLoopRules::Progress::share
            ? step(files[i], with_progress_range(context, done_before, 1 / n))
            : step(files[i], context);
    if (!written) return fail(std::move(written.error()));
    outcome.outputs.push_back(std::move(*written));
    if (rules.progress == FileLoopRules::Progress::after_each_file) {
      context.progress(std::min(static_cast<double>(i + 1) / n, 1.0));
    }
  }
  return outcome;
}

PerFileStep reserve_and_write(std::string suffix, ExtensionRule extension, WriteStep write) {
  return [suffix = std::move(suffix), extension = std::move(extension), write = std::move(write)](
             const std::filesystem::path& input,
             const TaskContext& step_context) -> Result<std::filesystem::path> {
    // The extension comes first, so a file that its rule refuses reserves no name.
    Result<std::string> ext = extension(input);
    if (!ext) return fail(std::move(ext.error()));
    std::filesystem::path output = output_path(step_context, input, suffix, *ext);
    return write(input, output, step_context);
  };
}

}  // namespace tovik::convert_internal
