// The sound arms of the tool runner: normalise, audio to video, channels and bleep (trimming
// sound is the movie trim, media_tools.cpp). Each also takes movies, whose picture is copied
// where the target format holds one.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "core/base/decimal_text.hpp"
#include "core/base/paths.hpp"
#include "core/convert/internal/arms.hpp"
#include "core/convert/internal/media_steps.hpp"
#include "core/formats/format_table.hpp"
#include "core/media/audio_visualisation.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/media_edits.hpp"
#include "core/media/media_probe.hpp"

namespace tovik::convert_internal {

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

std::string own_extension(const fs::path& path) {
  return std::string(media_extension(path));
}

// A step that re-encodes the sound through one fixed filter.
WriteStep sound_filter_step(std::string filter) {
  return [filter = std::move(filter)](const fs::path& input, const fs::path& out,
                                      const TaskContext& sub) {
    return filter_audio(input, out, filter, sub);
  };
}

// The filter of `mode` for a source of `channels` channels (0 when the probe did not say). A mono
// source has one channel for both sides, so every side reads it: its second channel does not
// exist, and pan would fill it with silence.
std::string_view channels_filter(ChannelsMode mode, uint32_t channels) {
  if (channels == 1) {
    switch (mode) {
      case ChannelsMode::mono:
      case ChannelsMode::left:
      case ChannelsMode::right:
        return "pan=mono|c0=c0";
      case ChannelsMode::stereo:
      case ChannelsMode::swap:
        return "pan=stereo|c0=c0|c1=c0";
    }
  }
  switch (mode) {
    case ChannelsMode::mono:
      return "pan=mono|c0=0.5*c0+0.5*c1";
    case ChannelsMode::stereo:
      return "aformat=channel_layouts=stereo";
    case ChannelsMode::left:
      return "pan=mono|c0=c0";
    case ChannelsMode::right:
      return "pan=mono|c0=c1";
    case ChannelsMode::swap:
      return "pan=stereo|c0=c1|c1=c0";
  }
  return "anull";
}

// Inside the ranges every channel of the source gives way to silence or to a 1 kHz tone at a
// quarter of full volume; the sound keeps its own layout, rate and length.
std::string bleep_graph(const std::vector<TimeSpan>& ranges, bool tone, double duration,
                        Format target) {
  std::string expr;
  for (const auto& range : ranges) {
    if (!expr.empty()) expr += '+';
    expr += fmt::format("between(t,{},{})", decimal_text(clamped_time(range.start, duration)),
                        decimal_text(clamped_time(range.end, duration)));
  }
  // ffmpeg cannot settle the link between aeval, which keeps the source's layout, and a filter
  // that narrows the formats right after it (the WMA encoder's); aresample between them takes
  // the conversion.
  const std::string chain =
      tone
          ? fmt::format("aeval=exprs='if({},0.25*sin(2*PI*1000*t),val(ch))':c=same,aresample", expr)
          : fmt::format("volume=enable='{}':volume=0", expr);
  return "[0:a:0]" + *sound_filter_chain(target, chain) + "[a]";
}

}  // namespace

Result<ToolOutcome> run_arm(ToolRequest::Normalize&& request, const TaskContext& context) {
  const double loudness =
      std::isnan(request.loudness) ? -16.0 : std::clamp(request.loudness, -40.0, -5.0);
  return edit_media_files(
      request.files, "normalised", own_extension,
      sound_filter_step(fmt::format("loudnorm=I={}:TP=-1.5:LRA=11", decimal_text(loudness))),
      context);
}

Result<ToolOutcome> run_arm(ToolRequest::Visualize&& request, const TaskContext& context) {
  return edit_media_files(
      {request.file}, "visualised", [](const fs::path&) { return std::string("mp4"); },
      [&](const fs::path& input, const fs::path& out, const TaskContext& sub) {
        return visualize_audio(input, out, request.style, request.color, request.width,
                               request.height, sub);
      },
      context);
}

Result<ToolOutcome> run_arm(ToolRequest::Channels&& request, const TaskContext& context) {
  const ChannelsMode mode = request.mode;
  return edit_media_files(
      request.files, "channels", own_extension,
      [mode](const fs::path& input, const fs::path& out, const TaskContext& sub) {
        return filter_audio(
            input, out,
            [mode](const MediaInfo& info) {
              return std::string(channels_filter(mode, info.audio_channels));
            },
            sub);
      },
      context);
}

Result<ToolOutcome> run_arm(ToolRequest::Bleep&& request, const TaskContext& context) {
  if (request.ranges.empty()) return fail(error_from_message("Add at least one time range."));
  return edit_media_files(
      {request.file}, "bleeped", own_extension,
      [&](const fs::path& input, const fs::path& out, const TaskContext& sub) -> Result<void> {
        auto info = probe_media(input, sub);
        if (!info) return fail(std::move(info.error()));
        if (!info->has_audio) {
          return fail(error_from_message(fmt::format("{} has no audio.", display_name(input))));
        }
        auto source = ffmpeg_path_text(input);
        if (!source) return fail(std::move(source.error()));
        const auto format = format_of_path(out);
        const Format target = format ? *format : Format::m4a;
        Args args = {"-i",
                     *source,
                     "-filter_complex",
                     bleep_graph(request.ranges, request.tone, info->duration, target),
                     "-map",
                     "[a]"};
        Args sound = encoder_args(target, false, std::nullopt);
        if (format_family(target) == Family::movie && info->has_video) {
          args.insert(args.end(), {"-map", "0:v:0", "-c:v", "copy"});
          append_without_vn(args, std::move(sound));
        } else {
          for (auto& item : sound)
            args.push_back(std::move(item));
        }
        return run_ffmpeg_to(std::move(args), out, sub, info->duration);
      },
      context);
}

}  // namespace tovik::convert_internal
