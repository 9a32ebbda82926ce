#include "core/media/ffmpeg_output.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "core/base/output_file.hpp"
#include "core/base/paths.hpp"
#include "core/formats/format_table.hpp"
#include "core/media/media_paths.hpp"

namespace tovik {

namespace {

// The failure of a run from `source` whose output holds, by `tally`, nothing of its kind; none
// when it holds something or the run did not say.
std::optional<CoreError> empty_output_error(const OutputTally& tally,
                                            const std::filesystem::path& source) {
  if (!tally.ended) return std::nullopt;
  const bool no_frame = tally.video_frames == 0;
  // Only a stated reach of nothing counts; a picture stream's own count speaks for it.
  const bool no_sample = !tally.video_frames && tally.reach && *tally.reach <= 0;
  if (!no_frame && !no_sample) return std::nullopt;
  const std::optional<Format> format = format_of_path(source);
  // A picture drawn from a sound has no frame when the sound has no sample.
  const bool of_sound = format && format_family(*format) == Family::sound;
  const std::string name = display_name(source);
  return error_from_message(no_frame && !of_sound ? fmt::format("{} has no video track.", name)
                                                  : fmt::format("{} has no audio track.", name));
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
  args.push_back(std::move(*argument));
  // ffmpeg's "-y" lets it open the temporary file, which is ours: the path reaches it through the
  // descriptor of a folder nobody else can enter, so no link anyone puts anywhere is followed.
  // An unpublished one goes away.
  OutputTally tally;
  auto ran = run(std::move(args), &tally);
  if (!ran) return fail(std::move(ran).error());
  if (!*ran) return std::optional<std::filesystem::path>();
  if (auto empty = empty_output_error(tally, source)) return fail(std::move(*empty));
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
