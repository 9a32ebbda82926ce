#include "core/media/ffmpeg_output.hpp"

#include <optional>
#include <utility>

#include "core/base/output_file.hpp"
#include "core/media/media_paths.hpp"

namespace tovik {

namespace {

// `run(args)` runs ffmpeg with `args`, giving whether its output is to be published; the name it
// was published under, or nothing when it was not.
Result<std::optional<std::filesystem::path>> run_into(
    std::vector<std::string> args, const std::filesystem::path& output, const TaskContext& context,
    const std::function<Result<bool>(std::vector<std::string>)>& run) {
  if (auto found = require_ffmpeg(context); !found) return fail(found.error());
  auto file = OutputFile::create(output);
  if (!file) return fail(file.error());
  auto argument = media_path_argument(file->temporary_path());
  if (!argument) return fail(argument.error());
  args.push_back(std::move(*argument));
  // ffmpeg's "-y" lets it open the temporary file, which is ours: the path reaches it through the
  // descriptor of a folder nobody else can enter, so no link anyone puts anywhere is followed.
  // An unpublished one goes away.
  auto ran = run(std::move(args));
  if (!ran) return fail(std::move(ran).error());
  if (!*ran) return std::optional<std::filesystem::path>();
  auto published = file->publish();
  if (!published) return fail(std::move(published).error());
  return std::optional(std::move(*published));
}

// A run into `output`, published once it succeeds.
template <typename Length>
Result<std::filesystem::path> run_published(std::vector<std::string> args,
                                            const std::filesystem::path& output,
                                            const TaskContext& context, Length length) {
  auto ran =
      run_into(std::move(args), output, context, [&](std::vector<std::string> all) -> Result<bool> {
        auto run = run_ffmpeg(std::move(all), context, length);
        if (!run) return fail(run.error());
        return true;
      });
  if (!ran) return fail(ran.error());
  return std::move(**ran);
}

}  // namespace

Result<std::filesystem::path> run_ffmpeg_into(std::vector<std::string> args,
                                              const std::filesystem::path& output,
                                              const TaskContext& context, double duration) {
  return run_published(std::move(args), output, context, duration);
}

Result<std::filesystem::path> run_ffmpeg_into(std::vector<std::string> args,
                                              const std::filesystem::path& output,
                                              const TaskContext& context, InputLength length) {
  return run_published(std::move(args), output, context, length);
}

Result<std::optional<std::filesystem::path>> run_ffmpeg_into(std::vector<std::string> args,
                                                             const std::filesystem::path& output,
                                                             const TaskContext& context,
                                                             const InputCheck& check) {
  return run_into(std::move(args), output, context, [&](std::vector<std::string> all) {
    return run_ffmpeg_checked(std::move(all), context, check);
  });
}

}  // namespace tovik
