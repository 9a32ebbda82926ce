#include "core/media/ffmpeg_output.hpp"

#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/formats/format_table.hpp"
#include "core/media/internal/numbers.hpp"
#include "core/media/media_container.hpp"
#include "core/media/media_paths.hpp"
#include "core/media/media_probe.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// How many packets of its first sound stream are decoded to count its frames: enough for a
// decoder that holds back its first ones (AAC's priming, WMA's delay), few enough to bound the
// work on any output.
constexpr std::string_view kReadBackPackets = "%+#64";

// Whether the first sound stream of the file ffmpeg wrote, reached by `written` (its argument),
// decodes to at least one frame, as ffprobe counts them; nothing when no ffprobe is installed.
Result<std::optional<bool>> decodes_a_sound_frame(const std::string& written,
                                                  const TaskContext& context) {
  auto ffprobe = find_program("ffprobe", context.settings().ffmpeg_path);
  if (!ffprobe) return std::optional<bool>();
  std::vector<std::string> args = {"-v",
                                   "error",
                                   "-select_streams",
                                   "a:0",
                                   "-count_frames",
                                   "-read_intervals",
                                   std::string(kReadBackPackets),
                                   "-show_entries",
                                   "stream=nb_read_frames",
                                   "-of",
                                   "default=noprint_wrappers=1:nokey=1"};
  args.insert(args.end(), std::begin(kMediaInputOptions), std::end(kMediaInputOptions));
  args.insert(args.end(), {"-i", written});
  auto run = run_program(*ffprobe, args, context, nullptr, nullptr, {.time = kProbeTimeLimit});
  if (!run) {
    if (run.error().is_cancelled()) return fail(std::move(run.error()));
    // A file ffprobe cannot read holds no sound anyone can hear.
    return std::optional(false);
  }
  // "N/A", or nothing at all, when no frame was decoded or there is no sound stream.
  auto frames = media_internal::read_decimal(trim_white_space(run->stdout_bytes));
  return std::optional(frames && *frames >= 1);
}

// Fails a run from `source` whose output, reached by `written`, holds by `tally` nothing of its
// kind; passes when it holds something or the run did not say.
//
// A picture stream's frame count speaks for the output. Without one, the output's reach is the
// end of its last packet, which is past 0 once a packet has been written; at or before 0 it tells
// nothing, for ffmpeg measures it from the source's start offset, which can lie beyond the whole
// of a short sound (an MP3 whose encoder delay is longer than its few frames ends at -12.5 ms
// with 9.5 ms of sound written). Such an output is read back.
Result<void> check_holds_something(const OutputTally& tally, const std::string& written,
                                   const std::filesystem::path& source,
                                   const TaskContext& context) {
  if (!tally.ended) return {};
  const bool no_frame = tally.video_frames == 0;
  bool no_sample = false;
  if (!tally.video_frames && tally.reach && *tally.reach <= 0) {
    auto decoded = decodes_a_sound_frame(written, context);
    if (!decoded) return fail(std::move(decoded.error()));
    // Without a reader, only a reach of exactly 0 is taken for nothing written.
    no_sample = *decoded ? !**decoded : *tally.reach == 0;
  }
  if (!no_frame && !no_sample) return {};
  const std::optional<Format> format = format_of_path(source);
  // A picture drawn from a sound has no frame when the sound has no sample.
  const bool of_sound = format && format_family(*format) == Family::sound;
  const std::string name = display_name(source);
  return fail(error_from_message(no_frame && !of_sound
                                     ? fmt::format("{} has no video track.", name)
                                     : fmt::format("{} has no audio track.", name)));
}

// `run(args)` runs ffmpeg with `args`, giving whether its output is to be published; the name it
// was published under, or nothing when it was not.
Result<std::optional<std::filesystem::path>> run_into(
    std::vector<std::string> args, const std::filesystem::path& output, const TaskContext& context,
    const std::filesystem::path& source,
    const std::function<Result<bool>(std::vector<std::string>, OutputTally*)>& run) {
  if (auto found = require_ffmpeg(context); !found) return fail(found.error());
  auto file = OutputFile::create(output);
  if (!file) return fail(file.error());
  auto argument = media_path_argument(file->temporary_path());
  if (!argument) return fail(argument.error());
  args.push_back(*argument);
  // ffmpeg's "-y" lets it open the temporary file, which is ours: the path reaches it through the
  // descriptor of a folder nobody else can enter, so no link anyone puts anywhere is followed.
  // An unpublished one goes away.
  OutputTally tally;
  auto ran = run(std::move(args), &tally);
  if (!ran) return fail(std::move(ran).error());
  if (!*ran) return std::optional<std::filesystem::path>();
  if (auto held = check_holds_something(tally, *argument, source, context); !held) {
    return fail(std::move(held.error()));
  }
  auto published = file->publish();
  if (!published) return fail(std::move(published).error());
  return std::optional(std::move(*published));
}

// A run into `output`, published once it succeeds.
template <typename Length>
Result<std::filesystem::path> run_published(std::vector<std::string> args,
                                            const std::filesystem::path& output,
                                            const TaskContext& context, Length length,
                                            const std::filesystem::path& source) {
  auto ran = run_into(std::move(args), output, context, source,
                      [&](std::vector<std::string> all, OutputTally* tally) -> Result<bool> {
                        auto run = run_ffmpeg(std::move(all), context, length, tally);
                        if (!run) return fail(run.error());
                        return true;
                      });
  if (!ran) return fail(ran.error());
  return std::move(**ran);
}

}  // namespace

Result<std::filesystem::path> run_ffmpeg_into(std::vector<std::string> args,
                                              const std::filesystem::path& output,
                                              const TaskContext& context, double duration,
                                              const std::filesystem::path& source) {
  return run_published(std::move(args), output, context, duration, source);
}

Result<std::filesystem::path> run_ffmpeg_into(std::vector<std::string> args,
                                              const std::filesystem::path& output,
                                              const TaskContext& context, InputLength length,
                                              const std::filesystem::path& source) {
  return run_published(std::move(args), output, context, length, source);
}

Result<std::optional<std::filesystem::path>> run_ffmpeg_into(std::vector<std::string> args,
                                                             const std::filesystem::path& output,
                                                             const TaskContext& context,
                                                             const InputCheck& check,
                                                             const std::filesystem::path& source) {
  return run_into(std::move(args), output, context, source,
                  [&](std::vector<std::string> all, OutputTally* tally) {
                    return run_ffmpeg_checked(std::move(all), context, check, tally);
                  });
}

}  // namespace tovik
