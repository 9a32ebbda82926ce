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
#include "core/media/ffmpeg_output.hpp"
#include "core/media/media_edits.hpp"
#include "core/media/media_paths.hpp"
#include "core/media/media_probe.hpp"
#include "core/media/tool_filters.hpp"

namespace tovik::convert_internal {

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// More stretches than anyone marks by hand; each is a term of an expression that ffmpeg works out
// for every sample.
constexpr size_t kMostBleepedRanges = 100;

// A step that re-encodes the sound through one fixed filter.
WriteStep sound_filter_step(std::string filter) {
  // The filter text is moved into the returned step, which therefore owns it and stays valid after
  // this function returns. The same text serves each file the step is called for.
  return [filter = std::move(filter)](const fs::path& input, const fs::path& out,
                                      const TaskContext& sub) {
    return filter_audio(input, out, filter, sub);
  };
}

}  // namespace

// The filter depends on the requested loudness alone, so it is built once, before any file is
// looked at, and shared by the whole batch.
Result<ToolOutcome> run_arm(ToolRequest::Normalize&& request, const TaskContext& context) {
  return edit_media_files(request.files, "normalised", own_extension,
                          sound_filter_step(loudness_filter(request.loudness)), context);
}

Result<ToolOutcome> run_arm(ToolRequest::Visualize&& request, const TaskContext& context) {
  // The result is named as an mp4 whatever the source's extension, since sound goes in and a movie
  // comes out. The step borrows `request` by reference, so it must not be kept beyond this call.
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
        // The filter is given as a function of the probed file, not as finished text: it depends
        // on the channel count, which can differ between the files of one request.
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
  // Exactly 100 ranges pass and 101 are refused, before any file is probed.
  if (request.ranges.size() > kMostBleepedRanges) {
    return fail(error_from_message(fmt::format("Add at most {} time ranges.", kMostBleepedRanges)));
  }
  return edit_media_files(
      {request.file}, "bleeped", own_extension,
      [&](const fs::path& input, const fs::path& out, const TaskContext& sub) -> Result<fs::path> {
        auto info = probe_media(input, sub);
        if (!info) return fail(std::move(info.error()));
        if (!info->has_audio) {
          return fail(error_from_message(fmt::format("{} has no audio.", display_name(input))));
        }
        auto source = media_input_args(input);
        if (!source) return fail(std::move(source.error()));
        // The encoder follows the extension of the output, not of the input; a name that yields no
        // format is encoded as m4a.
        const auto format = format_of_path(out);
        const Format target = format ? *format : Format::m4a;
        Args args = std::move(*source);
        // The graph's sound is picked by its label `[a]`. An explicit `-map` turns off ffmpeg's
        // own choice of streams, so a picture is lost unless it is mapped too.
        args.insert(args.end(), {"-filter_complex",
                                 bleep_graph(request.ranges, request.tone, info->duration, target),
                                 "-map", "[a]"});
        // Both halves matter: a movie going to a sound format keeps only `[a]`, and a movie format
        // without a picture in the source has no `0:v:0` to map.
        const bool copy_video = format_family(target) == Family::movie && info->has_video;
        // Only the first video stream is taken, unchanged; filtered sound can't be copied and is
        // encoded below.
        if (copy_video) args.insert(args.end(), {"-map", "0:v:0", "-c:v", "copy"});
        for (auto& item : copy_video ? sound_args_beside_copied_video(target)
                                     : encoder_args(target, false, std::nullopt))
          args.push_back(std::move(item));
        return run_ffmpeg_into(std::move(args), out, sub, info->duration, input);
      },
      context);
}

}  // namespace tovik::convert_internal
