#include "core/media/media_conversion.hpp"

#include <optional>

#include <fmt/format.h>

#include "core/base/paths.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/ffmpeg_output.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/internal/wav_length.hpp"
#include "core/media/media_paths.hpp"
#include "core/media/media_probe.hpp"

namespace tovik {

namespace {

bool is_video_target(Format target) {
  return target == Format::gif || format_family(target) == Family::movie;
}

CoreError no_audio(const std::filesystem::path& source) {
  return error_from_message(fmt::format("{} has no audio track.", display_name(source)));
}

// A sound target needs no probe before ffmpeg: "-map 0:a:0" makes ffmpeg itself refuse a source
// without sound before it writes anything, and a probe after a failed run words that refusal as
// the check before a run would have. The length comes from a WAV source's own header, read at
// once, or else from ffmpeg's own description of its input.
Result<std::filesystem::path> convert_to_sound(const std::filesystem::path& source,
                                               const std::filesystem::path& output, Format target,
                                               const TaskContext& context) {
  auto input = media_input_args(source);
  if (!input) return fail(input.error());
  // Only the first sound stream: no second track, no picture, no cover.
  std::vector<std::string> args = std::move(*input);
  args.insert(args.end(), {"-map", "0:a:0"});
  for (auto& arg : sound_filter_args(target, std::nullopt))
    args.push_back(std::move(arg));
  for (auto& arg : encoder_args(target, false, std::nullopt))
    args.push_back(std::move(arg));

  const std::optional<double> stated = media_internal::wav_length(source);
  Result<std::filesystem::path> run =
      stated ? run_ffmpeg_into(std::move(args), output, context, *stated, source)
             : run_ffmpeg_into(std::move(args), output, context, kInputLength, source);
  if (run || run.error().is_cancelled() || run.error().is_needs_ffmpeg()) return run;
  auto info = probe_media(source, context);
  if (!info) return fail(info.error());
  if (!info->has_audio) return fail(no_audio(source));
  return run;
}

}  // namespace

Result<std::filesystem::path> convert_media(const std::filesystem::path& source,
                                            const std::filesystem::path& output,
                                            Format source_format, Format target,
                                            const TaskContext& context) {
  const bool video = is_video_target(target);
  if (!video) return convert_to_sound(source, output, target, context);
  auto info = probe_media(source, context);
  if (!info) return fail(info.error());

  if (!info->has_video && source_format != Format::gif) {
    return fail(error_from_message(fmt::format("{} has no video track.", display_name(source))));
  }
  auto input = media_input_args(source);
  if (!input) return fail(input.error());

  std::vector<std::string> args = std::move(*input);
  auto [option, graph] = video_filter_args(target, std::nullopt);
  args.push_back(std::move(option));
  args.push_back(std::move(graph));
  if (info->has_audio) {
    for (auto& arg : sound_filter_args(target, std::nullopt))
      args.push_back(std::move(arg));
  }
  for (auto& arg : encoder_args(target, true, std::nullopt))
    args.push_back(std::move(arg));
  return run_ffmpeg_into(std::move(args), output, context, info->duration, source);
}

}  // namespace tovik
