// Running ffmpeg so that what it writes appears at the reserved output path whole or not at all.
//
// ffmpeg writes to the temporary file of an OutputFile, created new in a hidden folder of this
// user's alone beside the output, with the output's extension (which ffmpeg reads to choose the
// container), and named to ffmpeg by a path through that folder's descriptor, so that nothing
// another user does to the names in a shared folder can make it write anywhere else. Only a run
// that succeeds is published, by a rename that never replaces a file: a file that appeared at the
// reserved path meanwhile is left as it is and the run fails. A failed or cancelled run removes the
// temporary file, so nothing partial is ever seen under the output's name. Safe on any thread; each
// call owns its temporary file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/media/ffmpeg_runner.hpp"

namespace tovik {

// Runs ffmpeg with `args` (everything but the output) followed by the temporary file, made from
// `source`, and publishes it at `output`, giving the name it was published under: `output`, or
// the next free name of its reservation when another copy of the program published there first.
// `duration` is as for run_ffmpeg. Fails as run_ffmpeg fails, with Io when the temporary file
// cannot be made or the output cannot be published, and, publishing nothing, with "{source} has
// no video track." when ffmpeg wrote its picture stream without a frame, or "{source} has no
// audio track." when it wrote sound without a sample (or a picture from a sound source without a
// frame): a result that holds nothing of its kind is no result. Sound whose last packet ends at
// or before the source's start is read back with ffprobe, and is no result when none of its first
// packets decodes to a frame.
Result<std::filesystem::path> run_ffmpeg_into(std::vector<std::string> args,
                                              const std::filesystem::path& output,
                                              const TaskContext& context, double duration,
                                              const std::filesystem::path& source);
// The same, with progress a fraction of the length ffmpeg states for its input (see run_ffmpeg).
Result<std::filesystem::path> run_ffmpeg_into(std::vector<std::string> args,
                                              const std::filesystem::path& output,
                                              const TaskContext& context, InputLength length,
                                              const std::filesystem::path& source);
// The same for run_ffmpeg_checked: the name published once the run has gone through; nothing,
// with nothing published, when `check` stopped it.
Result<std::optional<std::filesystem::path>> run_ffmpeg_into(std::vector<std::string> args,
                                                             const std::filesystem::path& output,
                                                             const TaskContext& context,
                                                             const InputCheck& check,
                                                             const std::filesystem::path& source);

}  // namespace tovik
