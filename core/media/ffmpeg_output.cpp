#include "core/media/ffmpeg_output.hpp"

#include "core/base/output_file.hpp"
#include "core/media/media_paths.hpp"

namespace tovik {

namespace {

// `length` is a duration or kInputLength, as for run_ffmpeg.
template <typename Length>
Result<void> run_into(std::vector<std::string> args, const std::filesystem::path& output,
                      const TaskContext& context, Length length) {
  if (auto found = require_ffmpeg(context); !found) return found;
  auto file = OutputFile::create(output);
  if (!file) return fail(file.error());
  auto argument = media_path_argument(file->temporary_path());
  if (!argument) return fail(argument.error());
  args.push_back(std::move(*argument));
  // ffmpeg's "-y" lets it open the temporary file, which is ours; an unpublished one goes away.
  auto run = run_ffmpeg(std::move(args), context, length);
  if (!run) return run;
  return file->publish();
}

}  // namespace

Result<void> run_ffmpeg_into(std::vector<std::string> args, const std::filesystem::path& output,
                             const TaskContext& context, double duration) {
  return run_into(std::move(args), output, context, duration);
}

Result<void> run_ffmpeg_into(std::vector<std::string> args, const std::filesystem::path& output,
                             const TaskContext& context, InputLength length) {
  return run_into(std::move(args), output, context, length);
}

}  // namespace tovik
