#include "core/media/media_compression.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/media/encoder_args.hpp"
#include "core/media/ffmpeg_output.hpp"
#include "core/media/media_paths.hpp"
#include "core/media/media_probe.hpp"

namespace tovik {

std::optional<Format> compressed_media_format(Format source) {
  switch (source) {
    case Format::wav:
    case Format::flac:
    case Format::aiff:
      return Format::m4a;
    case Format::avi:
    case Format::wmv:
      return Format::mp4;
    default:
      break;
  }
  Family family = format_family(source);
  if (family == Family::sound || family == Family::movie) return source;
  return std::nullopt;
}

std::string compression_scale(std::optional<uint32_t> max_height) {
  if (!max_height || *max_height == 0) return std::string(kEvenSidesScale);
  // H.264 and H.265 refuse odd sizes: the largest height is rounded down to even, and so is a
  // smaller source height that is kept, but never to 0; the width follows in proportion, even
  // and at least 2 (where "-2" would round a tall strip's width to 0).
  uint32_t even = std::max<uint32_t>(*max_height & ~uint32_t{1}, 2);
  return fmt::format("scale='max(2,round(oh*iw/ih/2)*2)':'max(2,min({},trunc(ih/2)*2))'", even);
}

namespace {

// The command line, all but the output, that compresses a source holding `streams` into
// `target`.
std::vector<std::string> compression_args(const std::vector<std::string>& source, Format target,
                                          std::optional<uint32_t> max_height, Squeeze level,
                                          const DescribedInput& streams) {
  const bool movie = format_family(target) == Family::movie;
  std::vector<std::string> args = source;
  std::vector<std::string> encoding;
  if (movie && streams.has_video) {
    args.push_back("-vf");
    args.push_back(compression_scale(max_height));
    encoding = encoder_args(target, true, level);
  } else {
    args.insert(args.end(), {"-map", "0:a:0"});
    // A movie without video keeps its container and gets that container's sound-only encoding:
    // AAC for mp4, mov and mkv, Opus for WebM, which refuses AAC.
    encoding = encoder_args(format_family(target) == Family::sound || movie ? target : Format::m4a,
                            false, level);
  }
  if (streams.has_audio) {
    for (auto& arg : sound_filter_args(target, std::nullopt))
      args.push_back(std::move(arg));
  }
  for (auto& arg : encoding)
    args.push_back(std::move(arg));
  return args;
}

}  // namespace

Result<std::filesystem::path> compress_media(const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             std::optional<uint32_t> max_height,
                                             const TaskContext& context) {
  auto source = media_input_args(input);
  if (!source) return fail(source.error());
  const Squeeze level = context.settings().squeeze;
  const auto format = format_of_path(output);
  const Format target = format ? *format : Format::m4a;
  auto args_for = [&](const DescribedInput& streams) {
    return compression_args(*source, target, max_height, level, streams);
  };

  // A probe before ffmpeg would cost about as much as ffmpeg's own start. Most sources hold what
  // the output keeps, so that command runs at once, and ffmpeg's description of its input, given
  // before it converts anything, stops it when a probe would have chosen another command. A
  // refused source is probed too, so that its failure reads as it would after a probe.
  const auto guessed =
      args_for({.has_video = format_family(target) == Family::movie, .has_audio = true});
  auto run = run_ffmpeg_into(
      guessed, output, context,
      [&](const DescribedInput& found) { return args_for(found) == guessed; }, input);
  if (run && *run) return std::move(**run);
  if (!run && (run.error().is_cancelled() || run.error().is_needs_ffmpeg())) {
    return fail(run.error());
  }
  auto info = probe_media(input, context);
  if (!info) return fail(info.error());
  auto probed = args_for({.has_video = info->has_video, .has_audio = info->has_audio});
  if (!run && probed == guessed) return fail(run.error());
  return run_ffmpeg_into(std::move(probed), output, context, info->duration, input);
}

}  // namespace tovik
