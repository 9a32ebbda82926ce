// What the movie and sound arms share: the per-file loop.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/convert/internal/file_loop.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/media/media_paths.hpp"
#include "core/records/request_options.hpp"

namespace tovik::convert_internal {

// An edited file keeps its input's container.
inline std::string own_extension(const std::filesystem::path& path) {
  return std::string(media_extension(path));
}

// The per-file loop of the movie and sound arms: "{stem} {suffix}.{extension}" reserved for each
// input in turn, which gets 1/n of the progress; the steps observe the token.
inline Result<ToolOutcome> edit_media_files(const std::vector<std::filesystem::path>& inputs,
                                            std::string suffix, ExtensionRule extension,
                                            WriteStep step, const TaskContext& context) {
  return for_each_file(inputs, kSharedProgressRules,
                       reserve_and_write(std::move(suffix), std::move(extension), std::move(step)),
                       context);
}

}  // namespace tovik::convert_internal
