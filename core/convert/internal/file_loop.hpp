// The one loop of the per-file arms (the picture edits, metadata, compress, duplicate and the
// movie and sound arms): each file in order, one step at a time, until the first failure.
//
// The arms differ only in how the loop treats the job's token and progress, so those are the
// loop's rules, chosen by the arm; everything else is the same for all of them. A whole
// request's checks are the arm's and come before the loop; a file's own checks come inside it,
// after the earlier files have been written.
#pragma once

#include <filesystem>
#include <functional>
#include <span>
#include <string>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/convert/tool_runner.hpp"

namespace tovik::convert_internal {

struct FileLoopRules {
  // Whether the loop tests the token at the start of each file, ending the run with Cancelled
  // before that file's output is reserved. Without it only the steps observe the token.
  bool cancel_between_files = false;

  enum class Progress {
    // File i of n runs with a context whose fractions land between i/n and (i+1)/n.
    share,
    // The step runs with the run's context; min((i+1)/n, 1) is reported after file i succeeds.
    after_each_file,
    // The step runs with the run's context and the loop reports nothing of its own.
    none,
  };
  Progress progress = Progress::share;
};

// The picture edits: a token test before each file, a report after it.
inline constexpr FileLoopRules kPictureEditRules{true, FileLoopRules::Progress::after_each_file};
// Metadata: a token test before each file, no reports of its own.
inline constexpr FileLoopRules kMetadataRules{true, FileLoopRules::Progress::none};
// The movie and sound arms and compress: the steps observe the token, each file has its share.
inline constexpr FileLoopRules kSharedProgressRules{false, FileLoopRules::Progress::share};
// Duplicate: no token test and no reports; its copies run to their end.
inline constexpr FileLoopRules kQuietRules{false, FileLoopRules::Progress::none};

// One file's work: the path it wrote, or its error.
using PerFileStep = std::function<Result<std::filesystem::path>(const std::filesystem::path& input,
                                                                const TaskContext& step_context)>;

// Runs `step` on each file in order and lists what each wrote; the first failure ends the run
// with its error unchanged, and outputs written before it stay on disk and are not reported. An
// empty list succeeds with no outputs.
Result<ToolOutcome> for_each_file(std::span<const std::filesystem::path> files,
                                  const FileLoopRules& rules, const PerFileStep& step,
                                  const TaskContext& context);

// The extension of a file's output, or the file's own refusal (made before anything of it is
// reserved).
using ExtensionRule = std::function<Result<std::string>(const std::filesystem::path& input)>;
// Writes `output`, which the runner reserved for `input`, and gives the name it was published
// under (`output`, or the next free name of its reservation).
using WriteStep = std::function<Result<std::filesystem::path>(const std::filesystem::path& input,
                                                              const std::filesystem::path& output,
                                                              const TaskContext& step_context)>;

// A step whose output the runner names: it reserves "{stem} {suffix}.{extension}" through
// output_path, runs `write` and gives the name `write` published. A failed `write` leaves
// nothing of its own (every writer publishes only a whole result), so nothing is deleted after
// it: a file at the reserved name then is another program's.
PerFileStep reserve_and_write(std::string suffix, ExtensionRule extension, WriteStep write);

}  // namespace tovik::convert_internal
