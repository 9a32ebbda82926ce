// The one place where ffmpeg command lines run.
//
// `run_ffmpeg` finds ffmpeg (the configured path first), puts the fixed leading arguments in
// front of the operation's own, replaces encoders the installed program lacks, runs it with the
// job's cancellation token and turns its progress lines into the job's fraction done. Failures
// name FFmpeg the way users know it. A blocking call; any number may run at once on different
// threads. Progress is reported on the calling thread.
//
// Which encoders a program lacks is known from its listing (encoder_set.hpp), which costs about
// as much as a short conversion. A program not listed yet runs the command as it is: ffmpeg
// refuses an encoder it lacks ("Unknown encoder 'libx264'") before it opens any output, so only
// that refusal lists the program and, when the listing replaces one of the command's encoders,
// runs once more with the replacement, into the same output. Later runs replace encoders before
// they start.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/external/program_runner.hpp"

namespace tovik {

// What every ffmpeg run starts with: no banner, no console input, errors only (the last becomes
// the failure message), overwrite the reserved output without asking, machine-readable progress
// on standard output, and no periodic statistics on standard error.
inline constexpr std::string_view kFfmpegLeadingArgs[] = {
    "-hide_banner", "-nostdin", "-loglevel", "error", "-y", "-progress", "pipe:1", "-nostats"};

// What the last of a run's progress reports says its output holds. ffmpeg succeeds with an output
// that holds no sample and no frame (a sound of no sample, a book cut before its first); only
// these numbers tell.
struct OutputTally {
  // The frames written of the output's picture stream; nothing when it has none.
  std::optional<uint64_t> video_frames;
  // How far the output's streams reach, in seconds; nothing when not stated. Past 0 once a packet
  // is written; but times run from the source's stated start, so sound shorter than a start
  // offset that was never decoded ends at or before 0 with its samples written.
  std::optional<double> reach;
  // Whether the run reported its end, so that the numbers are its last.
  bool ended = false;
};

// Runs ffmpeg with `args` (input options, filters, encoder options and, last, the output path).
// `duration` is the expected length of the output in seconds, for progress; zero or less when
// unknown. Fails with NeedsFfmpeg when no ffmpeg is found (nothing is run), Cancelled when the
// job is cancelled (ffmpeg is killed; a partial output stays where it was written), or a message.
// On success the last progress reported is exactly 1, and `tally`, when given, holds what the
// output holds.
Result<void> run_ffmpeg(std::vector<std::string> args, const TaskContext& context, double duration,
                        OutputTally* tally = nullptr);

// NeedsFfmpeg when no ffmpeg is found, as run_ffmpeg would fail. For callers that make their
// output before running ffmpeg: looked at first, a missing ffmpeg is what the user hears about,
// not the output that could not be made.
Result<void> require_ffmpeg(const TaskContext& context);

// In place of a duration: progress as a fraction of the length that ffmpeg states for its first
// input ("Duration: 00:01:00.00") before it starts, for a caller that knows no length and would
// otherwise probe for it; a length ffmpeg cannot state ("N/A") gives no fraction. ffmpeg then
// logs at kInputLengthLogLevel, its lines tagged with their levels; only those that "-loglevel
// error" shows make messages, so that failures read the same either way.
struct InputLength {};
inline constexpr InputLength kInputLength{};
inline constexpr std::string_view kInputLengthLogLevel = "level+info";

Result<void> run_ffmpeg(std::vector<std::string> args, const TaskContext& context, InputLength,
                        OutputTally* tally = nullptr);

// What ffmpeg's description of its input lists: a video stream other than a cover picture, and a
// sound stream, as a probe of the file reports them.
struct DescribedInput {
  bool has_video = false;
  bool has_audio = false;
};

// Whether a run should go on, given what its input holds.
using InputCheck = std::function<bool(const DescribedInput&)>;

// For a command line built on a guess of what the input holds, run in place of a probe before
// it: as run_ffmpeg with kInputLength, except that once ffmpeg has described its input, before it
// converts anything, `check` is asked whether the run should go on. When it answers no, ffmpeg
// is stopped and the call gives false (a partial output may stay where it was written), and the
// caller probes. True once the run has gone through with `check` answering yes.
Result<bool> run_ffmpeg_checked(std::vector<std::string> args, const TaskContext& context,
                                const InputCheck& check, OutputTally* tally = nullptr);

// The line handler that reads ffmpeg's "out_time_us=" progress lines as a fraction of
// `duration` seconds (clamped to 0..1) and reports it through `context`; other lines, values
// that are not numbers and a duration of zero or less report nothing.
LineHandler progress_from_line(TaskContext context, double duration);

}  // namespace tovik
