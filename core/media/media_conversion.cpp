#include "core/media/media_conversion.hpp"

#include <fmt/format.h>

#include "core/base/paths.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/internal/ffmpeg_output.hpp"
#include "core/media/internal/media_paths.hpp"
#include "core/media/media_probe.hpp"

namespace tovik {

namespace {

bool is_video_target(Format target) {
  return target == Format::gif || format_family(target) == Family::movie;
}

}  // namespace

Result<void> convert_media(const std::filesystem::path& source, const std::filesystem::path& output,
                           Format source_format, Format target, const TaskContext& context) {
  auto info = probe_media(source, context);
  if (!info) return fail(info.error());

  const bool video = is_video_target(target);
  if (video && !info->has_video && source_format != Format::gif) {
    return fail(error_from_message(fmt::format("{} has no video track.", display_name(source))));
  }
  if (!video && !info->has_audio) {
    return fail(error_from_message(fmt::format("{} has no audio track.", display_name(source))));
  }

  auto input = media_internal::media_input_argument(source);
  if (!input) return fail(input.error());

  std::vector<std::string> args = {"-i", *input};
  if (video) {
    auto [option, graph] = video_filter_args(target, std::nullopt);
    args.push_back(std::move(option));
    args.push_back(std::move(graph));
  } else {
    // Only the first sound stream: no second track, no picture, no cover.
    args.insert(args.end(), {"-map", "0:a:0"});
  }
  if (info->has_audio) {
    for (auto& arg : sound_filter_args(target, std::nullopt))
      args.push_back(std::move(arg));
  }
  for (auto& arg : encoder_args(target, video, std::nullopt))
    args.push_back(std::move(arg));
  return media_internal::run_ffmpeg_into(std::move(args), output, context, info->duration);
}

}  // namespace tovik
