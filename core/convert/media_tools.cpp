// The movie arms of the tool runner (trim, crop, speed, join, frames, split, redaction) and the
// helpers that the movie and sound arms share.
#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/decimal_text.hpp"
#include "core/base/paths.hpp"
#include "core/convert/internal/arms.hpp"
#include "core/convert/internal/media_steps.hpp"
#include "core/convert/internal/tool_steps.hpp"
#include "core/files/output_names.hpp"
#include "core/formats/format_table.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/ffmpeg_output.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/media_edits.hpp"
#include "core/media/media_paths.hpp"
#include "core/media/media_probe.hpp"
#include "core/media/tool_filters.hpp"

namespace tovik::convert_internal {

namespace {

using Args = std::vector<std::string>;
namespace fs = std::filesystem;

// A split part shorter than one frame at 25 frames a second holds nothing worth a file.
constexpr double kShortestPart = 0.04;

// What one request may ask for. ffmpeg decodes every clip of a join at once, filters every area
// of a redaction on every frame, and writes every still to the disk: past these, a request costs
// more memory, time or space than anyone drawing it by hand could mean.
constexpr size_t kMostJoinedClips = 50;
// Counts areas, not size: one area covering the whole picture passes, while 101 tiny ones are
// refused before anything is probed.
constexpr size_t kMostHiddenAreas = 100;
// A double, since a movie's length in seconds is divided by it: 1000 s / 10,000 gives 0.1 s as the
// shortest step.
constexpr double kMostStills = 10'000;

// Picks the encoder's target from the output's own name. `otherwise` stands in when the extension
// is not in the format table, so the callers always have a format to encode to.
Format format_or(const fs::path& path, Format otherwise) {
  auto format = format_of_path(path);
  return format ? *format : otherwise;
}

// Takes `more` by value and moves its strings out. Order matters to the callers, because ffmpeg
// applies an option to the next file named after it.
void append(Args& args, Args more) {
  for (auto& item : more)
    args.push_back(std::move(item));
}

// Serves both trim arms. The span is checked before edit_media_files is entered, so a backwards or
// NaN span is refused without an output name being reserved. The lambda then does the work for the
// one file.
Result<ToolOutcome> trim(const fs::path& file, double start, double end, double fade_in,
                         double fade_out, const TaskContext& context) {
  if (auto span = check_trim_span(start, end); !span) return fail(std::move(span.error()));
  return edit_media_files(
      {file}, "trimmed", own_extension,
      [&](const fs::path& input, const fs::path& out, const TaskContext& sub) {
        return trim_media(input, out, start, end, fade_in, fade_out, sub);
      },
      context);
}

// ffmpeg reads "%" in an image pattern as the start of a number field.
std::string pattern_text(std::string_view text) {
  // Doubles each "%", so a folder named "100%" goes into the pattern as "100%%" and is read back
  // as a plain "%".
  std::string out;
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

}  // namespace

Result<ToolOutcome> run_arm(ToolRequest::TrimVideo&& request, const TaskContext& context) {
  return trim(request.file, request.start, request.end, request.fade_in, request.fade_out, context);
}

Result<ToolOutcome> run_arm(ToolRequest::TrimAudio&& request, const TaskContext& context) {
  return trim(request.file, request.start, request.end, request.fade_in, request.fade_out, context);
}

// The filter chain is built from fractions of the picture and written in terms of ffmpeg's own iw
// and ih, so it needs no probe. The probe inside the lambda is for refusing a file without video
// and for the length.
Result<ToolOutcome> run_arm(ToolRequest::CropVideo&& request, const TaskContext& context) {
  const std::string chain = crop_filter(request.region);
  return edit_media_files(
      {request.file}, "cropped", own_extension,
      [&](const fs::path& input, const fs::path& out, const TaskContext& sub) -> Result<fs::path> {
        auto info = probe_media(input, sub);
        if (!info) return fail(std::move(info.error()));
        if (!info->has_video) return fail(error_from_message("There's no video to crop."));
        // A crop changes neither the sound nor the length, hence no sound filter and the source's
        // own duration.
        return filter_video(input, out, chain, std::nullopt, info->duration, *info, sub);
      },
      context);
}

// A file with video goes through filter_video with both a picture and a sound filter; a file of
// sound alone gets its arguments put together here.
Result<ToolOutcome> run_arm(ToolRequest::Speed&& request, const TaskContext& context) {
  const double factor = request.factor;
  const bool keep_audio = request.keep_audio;
  // Written as a negated range so that NaN is refused too: every comparison with NaN is false.
  // Both 0.1 and 16 themselves pass.
  if (!(factor >= 0.1 && factor <= 16)) {
    return fail(error_from_message("Pick a speed between 0.1× and 16×."));
  }
  // The factor becomes the suffix, so "clip.mp4" at 4 is written as "clip 4×.mp4" and at 0.5 as
  // "clip 0.5×.mp4".
  return edit_media_files(
      {request.file}, decimal_text(factor) + "×", own_extension,
      [&](const fs::path& input, const fs::path& out, const TaskContext& sub) -> Result<fs::path> {
        auto info = probe_media(input, sub);
        if (!info) return fail(std::move(info.error()));
        // The output's length, not the source's: 10 seconds at factor 4 last 2.5, and at 0.1 they
        // last 100.
        const double length = info->duration / factor;
        if (info->has_video) {
          // Sound is dropped by telling filter_video that the source has none. The change is made
          // on a copy, so the probe's answer stays as it was.
          MediaInfo adjusted = *info;
          if (!keep_audio) adjusted.has_audio = false;
          return filter_video(input, out, speed_filter(factor), atempo_chain(factor), length,
                              adjusted, sub);
        }
        // Only sources without video get here. keep_audio is not looked at, since dropping the
        // sound would leave nothing to write.
        auto source = media_input_args(input);
        if (!source) return fail(std::move(source.error()));
        const Format target = format_or(out, Format::m4a);
        Args args = std::move(*source);
        // Takes the first sound stream alone; naming a stream turns off ffmpeg's own choice of
        // streams.
        args.insert(args.end(), {"-map", "0:a:0"});
        append(args, sound_filter_args(target, atempo_chain(factor)));
        append(args, encoder_args(target, false, std::nullopt));
        return run_ffmpeg_into(std::move(args), out, sub, length, input);
      },
      context);
}

namespace {

// Probes every clip before building any arguments, because the graph needs all the sizes, lengths
// and sound flags at once. `infos` stays in the order of `files`, and that order is all that ties
// an entry to its ffmpeg input number.
Result<fs::path> join_into(const std::vector<fs::path>& files, const fs::path& out,
                           const TaskContext& context) {
  std::vector<MediaInfo> infos;
  for (const auto& file : files) {
    auto info = probe_media(file, context);
    if (!info) return fail(std::move(info.error()));
    if (!info->has_video) {
      return fail(error_from_message(fmt::format("{} has no video.", display_name(file))));
    }
    infos.push_back(std::move(*info));
  }
  Args args;
  // One input for each clip, in the order of `infos`: the graph's [1:v:0] must be the second file.
  for (const auto& file : files) {
    auto source = media_input_args(file);
    if (!source) return fail(std::move(source.error()));
    append(args, std::move(*source));
  }
  // The silent inputs have to follow all the clips, since the graph numbers them from there: with
  // three clips, the first silence is input 3. Adding them earlier would shift every label.
  JoinGraph join = join_graph(infos);
  append(args, std::move(join.silent_inputs));
  args.insert(args.end(), {"-filter_complex", std::move(join.graph), "-map", "[v]", "-map", "[a]"});
  // The clips play one after the other, so their lengths add up: 10, 4.5 and 0.05 seconds give
  // 14.55.
  double total = 0;
  for (const MediaInfo& info : infos)
    total += info.duration;
  append(args, encoder_args(format_or(out, Format::mp4), true, std::nullopt));
  return run_ffmpeg_into(std::move(args), out, context, total, files.front());
}

}  // namespace

// Both counts are checked before output_path hands out a name, so a refused request takes none.
// The result is named after the first file and keeps its kind of container.
Result<ToolOutcome> run_arm(ToolRequest::Join&& request, const TaskContext& context) {
  if (request.files.size() < 2) return fail(error_from_message("Choose at least two videos."));
  if (request.files.size() > kMostJoinedClips) {
    return fail(error_from_message(fmt::format("Choose at most {} videos.", kMostJoinedClips)));
  }
  fs::path out =
      output_path(context, request.files.front(), "joined", media_extension(request.files.front()));
  limit_to_sources(out, request.files);
  auto done = join_into(request.files, out, context);
  if (!done) return fail(std::move(done.error()));
  return ToolOutcome{{std::move(*done)}, std::nullopt};
}

namespace {

// A folder that cannot be opened is an error, not an empty one. The listing leaves out "." and
// "..", so it equals the end iterator exactly when nothing is there.
Result<bool> folder_is_empty(const fs::path& dir) {
  std::error_code error;
  fs::directory_iterator listing(dir, error);
  if (error) return fail(CoreError::io(error, FileStep::read, display_name(dir)));
  return listing == fs::directory_iterator();
}

// Fills `dir` with numbered stills in one ffmpeg run, and in a second one when the first wrote
// nothing. The caller must hand in an empty folder, as emptiness is how a fruitless run is told.
Result<void> frames_into(const fs::path& file, const fs::path& dir, Format format, double every,
                         const TaskContext& context) {
  auto info = probe_media(file, context);
  if (!info) return fail(std::move(info.error()));
  if (!info->has_video) {
    return fail(error_from_message("There's no video to take frames from."));
  }
  const bool jpeg = format == Format::jpg;
  auto source = media_input_args(file);
  if (!source) return fail(std::move(source.error()));
  auto folder = media_path_argument(dir);
  if (!folder) return fail(std::move(folder.error()));
  // An infinite interval cannot be written as a rate; one still from the start is what it asks.
  double step = std::isinf(every) ? std::max(info->duration, kShortestPart) : every;
  // Zero, negative and NaN steps all fail this comparison and become 0.04. An infinite one has
  // already become the movie's length.
  if (!(step > kShortestPart)) step = kShortestPart;
  // For example, 1000 seconds at a step of 0.04 would be 25,000 stills.
  if (info->duration / step > kMostStills) {
    // In hundredths, rounded up, so that the interval named is one that passes.
    const double least = std::ceil(info->duration / kMostStills * 100) / 100;
    // A movie of 1000.5 seconds needs 0.10005 between stills, which is named as 0.11; plain
    // rounding would name 0.1, and that would be refused again.
    return fail(error_from_message(
        fmt::format("Pick at least {} seconds between stills, so that there are at most 10,000.",
                    decimal_text(least))));
  }
  // Only the folder's part is escaped, since "%04d" must stay a number field. Any format but jpg
  // is written as png.
  const std::string pattern = pattern_text(*folder) + "/Frame %04d." + (jpeg ? "jpg" : "png");
  // Builds the arguments for either run, so `source` is copied rather than moved. The options come
  // after the input and before the pattern, which makes them apply to the output.
  auto stills = [&](Args options) {
    Args args = *source;
    append(args, std::move(options));
    if (jpeg) args.insert(args.end(), {"-q:v", "2"});
    args.push_back(pattern);
    return args;
  };
  auto ran = run_ffmpeg(stills({"-vf", "fps=1/" + decimal_text(step)}), context, info->duration);
  if (!ran) return ran;
  // ffmpeg can end well without having written a still, so the folder decides, not the exit code.
  auto empty = folder_is_empty(dir);
  if (!empty) return fail(std::move(empty.error()));
  if (!*empty) return {};

  // The rate filter puts its first still half a step in, so a step more than about twice the
  // movie's length writes none; the movie's first picture is what such a request asks for.
  ran = run_ffmpeg(stills({"-frames:v", "1"}), context, 0);
  if (!ran) return ran;
  empty = folder_is_empty(dir);
  if (!empty) return fail(std::move(empty.error()));
  if (*empty) {
    return fail(
        error_from_message(fmt::format("Couldn't take a still from {}.", display_name(file))));
  }
  return {};
}

}  // namespace

// The folder of stills is the one output. When a step fails, `dir` is dropped unpublished and the
// stills go with it.
Result<ToolOutcome> run_arm(ToolRequest::Frames&& request, const TaskContext& context) {
  if (auto found = require_ffmpeg(context); !found) return fail(std::move(found.error()));
  // Built out of sight and published whole: a kill leaves no folder of some of the frames.
  auto dir = staged_output_dir(context, request.file, "frames");
  if (!dir) return fail(std::move(dir.error()));
  auto done =
      frames_into(request.file, dir->temporary_path(), request.format, request.every, context);
  if (!done) return fail(std::move(done.error()));
  auto published = dir->publish();
  if (!published) return fail(std::move(published.error()));
  return ToolOutcome{{std::move(*published)}, std::nullopt};
}

// The probe comes first, because the limits and the cuts depend on the movie's length. Counted
// parts and listed cuts both end up as sorted points strictly inside the movie, which are then
// trimmed out one at a time.
Result<ToolOutcome> run_arm(ToolRequest::SplitVideo&& request, const TaskContext& context) {
  auto info = probe_media(request.file, context);
  if (!info) return fail(std::move(info.error()));
  const double duration = info->duration;
  const auto no_point = [] {
    return fail(error_from_message("Add at least one split point inside the video."));
  };
  // Each part must last at least one frame on average; more would ask for thousands of ffmpeg
  // runs writing empty files, whether the parts are counted or the cuts listed.
  const double most = std::floor(duration / kShortestPart);
  std::vector<double> points;
  if (request.parts) {
    // Checked before split_points builds its list, so a huge count costs nothing. Ten seconds
    // allow 250 parts. A count of 1 passes here and is refused below for having no points.
    if (*request.parts > 1 && static_cast<double>(*request.parts) > most) {
      // Below 0.08 seconds not even two parts fit, so a limit of "at most 1 parts" would be no
      // help.
      if (most < 2) return no_point();
      return fail(error_from_message(fmt::format(
          "Pick at most {} parts, so that each lasts at least 0.04 seconds.", decimal_text(most))));
    }
    points = split_points(duration, *request.parts);
  } else {
    // Only cuts inside the movie count towards the limit; the comparisons are false for NaN as
    // well.
    const auto inside =
        std::ranges::count_if(request.cuts, [&](double p) { return p > 0 && p < duration; });
    // n cuts make n + 1 parts: ten seconds take 249 cuts, and a 250th is refused.
    if (inside > 0 && static_cast<double>(inside) + 1 > most) {
      if (most < 2) return no_point();
      return fail(error_from_message(
          fmt::format("Pick at most {} split points, so that each part can last at least 0.04 "
                      "seconds.",
                      decimal_text(most - 1))));
    }
    points = request.cuts;
  }
  // Must come before the sort: NaN has no place in an ordering, and std::sort needs a consistent
  // one. Cuts at 0 or at the very end go too, as they would make empty parts.
  std::erase_if(points, [&](double p) { return !(p > 0 && p < duration); });
  std::sort(points.begin(), points.end());
  if (points.empty()) return no_point();

  // Neighbouring bounds are the parts: cuts at 3 and 6 in ten seconds give 0, 3, 6, 10 and so
  // three parts.
  std::vector<double> bounds = {0};
  bounds.insert(bounds.end(), points.begin(), points.end());
  bounds.push_back(duration);

  if (auto found = require_ffmpeg(context); !found) return fail(std::move(found.error()));
  // Built out of sight and published whole, like the frames.
  auto dir = staged_output_dir(context, request.file, "parts");
  if (!dir) return fail(std::move(dir.error()));
  const auto format = format_of_path(request.file);
  // A source outside the sound and movie families, such as a gif, has its parts written as mp4.
  const std::string_view extension =
      format && (format_family(*format) == Family::sound || format_family(*format) == Family::movie)
          ? format_extension(*format)
          : "mp4";
  const std::string stem = output_stem(request.file);
  ToolOutcome outcome;
  const size_t n = bounds.size() - 1;
  for (size_t i = 0; i < n; ++i) {
    // Looked at before each part, so a cancelled split starts no further run.
    if (context.cancelled()) return fail(CoreError::cancelled());
    fs::path part =
        reserve_output_path(dir->temporary_path(), stem, fmt::format("part {}", i + 1), extension);
    // Part i of n reports within i/n to (i + 1)/n: the second of four moves from 0.25 to 0.5.
    TaskContext sub = with_progress_range(context, static_cast<double>(i) / static_cast<double>(n),
                                          1 / static_cast<double>(n));
    // Two equal cuts give a span of no length, which is refused here and ends the whole split.
    auto done = trim_media(request.file, part, bounds[i], bounds[i + 1], 0, 0, sub);
    if (!done) return fail(std::move(done.error()));
    outcome.outputs.push_back(std::move(*done));
  }
  if (auto published = dir->publish(); !published) return fail(std::move(published.error()));
  // The parts were recorded under the temporary folder's name, which is gone once published, so
  // each path is moved over to the final folder.
  for (fs::path& part : outcome.outputs)
    part = dir->published(part);
  return outcome;
}

// The counts are checked before edit_media_files, so a refused request reserves no name. The graph
// is built inside, because it needs the movie's length to hold the window within it.
Result<ToolOutcome> run_arm(ToolRequest::RedactVideo&& request, const TaskContext& context) {
  if (request.regions.empty()) return fail(error_from_message("Draw at least one area to hide."));
  if (request.regions.size() > kMostHiddenAreas) {
    return fail(
        error_from_message(fmt::format("Draw at most {} areas to hide.", kMostHiddenAreas)));
  }
  return edit_media_files(
      {request.file}, "redacted", own_extension,
      [&](const fs::path& input, const fs::path& out, const TaskContext& sub) -> Result<fs::path> {
        auto info = probe_media(input, sub);
        if (!info) return fail(std::move(info.error()));
        if (!info->has_video) return fail(error_from_message("There's no video to redact."));
        auto source = media_input_args(input);
        if (!source) return fail(std::move(source.error()));
        Args args = std::move(*source);
        args.insert(args.end(), {"-filter_complex",
                                 redaction_graph(request.regions, request.style, request.window,
                                                 info->duration),
                                 "-map", "[out]"});
        const Format target = format_or(out, Format::mp4);
        // Mapping [out] turns off ffmpeg's own choice of streams, so the sound has to be mapped by
        // name or it would be lost.
        if (info->has_audio) {
          args.insert(args.end(), {"-map", "0:a:0"});
          append(args, sound_filter_args(target, std::nullopt));
        }
        append(args, encoder_args(target, true, std::nullopt));
        return run_ffmpeg_into(std::move(args), out, sub, info->duration, input);
      },
      context);
}

}  // namespace tovik::convert_internal
