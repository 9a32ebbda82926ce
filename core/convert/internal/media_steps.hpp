// What the movie and sound arms share: the per-file loop, an ffmpeg run written through an
// OutputFile, and the holding of user-drawn areas and times to the picture and the length.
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
#include "core/convert/tool_runner.hpp"
#include "core/records/request_options.hpp"

namespace tovik::convert_internal {

// The per-file loop of the movie and sound arms: "{stem} {suffix}.{extension}" reserved for each
// input in turn, which gets 1/n of the progress; the steps observe the token.
inline Result<ToolOutcome> edit_media_files(const std::vector<std::filesystem::path>& inputs,
                                            std::string suffix, ExtensionRule extension,
                                            WriteStep step, const TaskContext& context) {
  return for_each_file(inputs, kSharedProgressRules,
                       reserve_and_write(std::move(suffix), std::move(extension), std::move(step)),
                       context);
}

// ffmpeg run with `args` and then a temporary file, published at `output` only on success.
Result<void> run_ffmpeg_to(std::vector<std::string> args, const std::filesystem::path& output,
                           const TaskContext& context, double duration);

// `value` held to 0..1; not-a-number gives 0.
double unit_fraction(double value);

// An area held inside the picture: its corner in 0..1 and its sides no longer than what is left
// of the picture beyond that corner.
Region clamped_region(const Region& region);

// A time held to 0..`duration` (to 0.. when the length is unknown); not-a-number gives 0.
double clamped_time(double seconds, double duration);

// Appends `more` without every "-vn", and without the video encoder options and their values that a
// sound-only list still names (avi, wmv), so that a copied picture stays copied.
void append_without_vn(std::vector<std::string>& args, std::vector<std::string> more);

}  // namespace tovik::convert_internal
