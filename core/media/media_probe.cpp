#include "core/media/media_probe.hpp"

#include <cmath>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/paths.hpp"
#include "core/base/utf8.hpp"
#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/media/internal/lower_case.hpp"
#include "core/media/internal/probe_reports.hpp"
#include "core/media/media_paths.hpp"

namespace tovik {

namespace {

CoreError unreadable(const std::filesystem::path& file) {
  return error_from_message(fmt::format("Couldn't read {} as media.", display_name(file)));
}

}  // namespace

std::string format_duration(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0) return "\u2013";
  double whole = std::floor(seconds);
  // Lengths past what 64 bits count are not lengths anyone has; they are shown at that limit.
  uint64_t s = whole >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(whole);
  auto tenths = static_cast<unsigned>((seconds - whole) * 10);
  if (tenths > 9) tenths = 9;
  if (s < 3600) return fmt::format("{}:{:02}.{}", s / 60, s % 60, tenths);
  return fmt::format("{}:{:02}:{:02}.{}", s / 3600, (s / 60) % 60, s % 60, tenths);
}

std::vector<std::pair<std::string, std::string>> tag_entries(const nlohmann::json& object) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!object.is_object()) return entries;
  for (const auto& [name, value] : object.items()) {
    if (!value.is_string()) continue;
    entries.emplace_back(media_internal::unicode_lower(name), value.get<std::string>());
  }
  return entries;
}

Result<MediaInfo> probe_media(const std::filesystem::path& file, const TaskContext& context,
                              std::chrono::milliseconds time_limit) {
  const auto& configured = context.settings().ffmpeg_path;
  const ChildLimits limits{.time = time_limit};
  // A missing program is what the user is told about first, as for a file that can be read.
  auto ffprobe = find_program("ffprobe", configured);
  auto ffmpeg = ffprobe ? ffprobe : find_program("ffmpeg", configured);
  if (!ffmpeg) return fail(CoreError::needs_ffmpeg());
  auto input = media_input_args(file, MediaRefusal::probe);
  if (!input) return fail(input.error());

  if (ffprobe) {
    std::vector<std::string> args = {"-v",   "error",        "-print_format",
                                     "json", "-show_format", "-show_streams"};
    args.insert(args.end(), input->begin(), input->end());
    auto run = run_program(*ffprobe, args, context, nullptr, nullptr, limits);
    if (!run) return fail(run.error().is_cancelled() ? run.error() : unreadable(file));
    return media_internal::media_info_from_ffprobe(run->stdout_bytes, display_name(*ffprobe));
  }

  // Without ffprobe, ffmpeg describes its input before it complains that no output was named.
  std::vector<std::string> args = {"-hide_banner"};
  args.insert(args.end(), input->begin(), input->end());
  auto run = capture_program(*ffmpeg, args, context.token(), limits);
  if (!run) {
    // The message is the time limit's: ffmpeg could not make sense of the file in time.
    if (run.error().kind() == CoreError::Kind::Message) return fail(unreadable(file));
    return fail(run.error());
  }
  if (context.cancelled()) return fail(CoreError::cancelled());
  MediaInfo info = media_internal::media_info_from_ffmpeg_summary(lossy_utf8(run->stderr_bytes));
  if (!info.has_video && !info.has_audio) return fail(unreadable(file));
  return info;
}

}  // namespace tovik
