/*
 * Runs ffmpeg on a temporary file beside the wanted output and moves it into place only when the
 * run succeeds, so that no half-written file shows under the final name. The temporary's path goes
 * last in the arguments, where ffmpeg takes an output. A step that fails skips the ones after it,
 * and the temporary is then removed.
 */
#include "core/media/internal/ffmpeg_output.hpp"

#include <cerrno>
#include <cstdio>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include "core/media/ffmpeg_runner.hpp"
#include "core/media/internal/media_paths.hpp"

namespace tovik::internal {

namespace {

// Creates a new empty file beside `output` and gives its path.
Result<std::filesystem::path> make_temporary(const std::filesystem::path& output) {
  static constexpr std::string_view kChars =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::random_device device;
  std::mt19937 random(device());
  std::uniform_int_distribution<size_t> pick(0, kChars.size() - 1);
  std::filesystem::path folder = output.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = ".tmp";
    for (int i = 0; i < 6; ++i)
      name += kChars[pick(random)];
    // ffmpeg picks the container by the extension, so the temporary keeps the output's: "clip.mp3"
    // gives a name like ".tmpaB3xY9.mp3".
    name += output.extension().native();
    std::filesystem::path candidate = folder / name;
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    // O_EXCL reports a taken name as EEXIST, and only that is worth another random name; a missing
    // folder would fail each time.
    if (errno != EEXIST) return fail(CoreError::last_io());
  }
  return fail(CoreError::io(std::make_error_code(std::errc::file_exists)));
}

// Moves `from` to `to` unless something is at `to` already.
Result<void> publish(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The kernel checks and moves in one step, so a file that appears at `to` meanwhile is not
  // overwritten.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return fail(CoreError::last_io());
  // A file system without the no-replace rename: a hard link refuses an existing name too.
  if (::link(from.c_str(), to.c_str()) != 0) return fail(CoreError::last_io());
  ::unlink(from.c_str());
  return {};
}

}  // namespace

Result<void> run_ffmpeg_into(std::vector<std::string> args, const std::filesystem::path& output,
                             const TaskContext& context, double duration) {
  auto temporary = make_temporary(output);
  if (!temporary) return fail(temporary.error());
  auto argument = media_path_argument(*temporary);
  Result<void> result = argument ? Result<void>() : Result<void>(fail(argument.error()));
  if (result) {
    args.push_back(std::move(*argument));
    result = run_ffmpeg(std::move(args), context, duration);
  }
  if (result) result = publish(*temporary, output);
  if (!result) {
    // An error of the removal is dropped so that the caller gets the failure that led here.
    std::error_code ignored;
    std::filesystem::remove(*temporary, ignored);
  }
  return result;
}

}  // namespace tovik::internal
