/*
 * Builds ffmpeg argument lists for trimming and filtering and hands them to run_ffmpeg_into, which
 * makes the output. The operations share one order: input arguments first, then filters and stream
 * choices, then the encoder arguments for the target format. trim_media and filter_audio probe the
 * input themselves, while filter_video relies on the MediaInfo its caller passes. A failed check
 * or probe returns its error before ffmpeg is started. atempo_chain and split_points run nothing
 * and only compute filter text and cut times.
 */
#include "core/media/media_edits.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/base/decimal_text.hpp"
#include "core/base/paths.hpp"
#include "core/formats/format_table.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/ffmpeg_output.hpp"
#include "core/media/internal/sound_source.hpp"
#include "core/media/media_paths.hpp"

namespace tovik {

namespace {

using Args = std::vector<std::string>;

Format target_of(const std::filesystem::path& output, Format otherwise) {
  auto format = format_of_path(output);
  return format ? *format : otherwise;
}

void append(Args& args, Args more) {
  for (auto& a : more)
    args.push_back(std::move(a));
}

void append_video_filter(Args& args, Format target, std::optional<std::string_view> chain) {
  auto [option, graph] = video_filter_args(target, chain);
  args.push_back(std::move(option));
  args.push_back(std::move(graph));
}

// Puts the separator between items, so {"a", "b"} with ',' gives "a,b" and an empty list gives an
// empty string.
std::string joined(const Args& items, char separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

// Zero, negative, NaN and infinite lengths all mean no fade, so none of them reaches the filter
// text.
bool usable_fade(double seconds) {
  return std::isfinite(seconds) && seconds > 0;
}

}  // namespace

Result<void> check_trim_span(double start, double end) {
  // Written as !(end > start) so that equal times are refused too: a span of no length is an
  // error.
  if (!std::isfinite(start) || !std::isfinite(end) || !(end > start)) {
    return fail(error_from_message("The end must be after the start."));
  }
  return {};
}

Result<std::filesystem::path> trim_media(const std::filesystem::path& input,
                                         const std::filesystem::path& output, double start,
                                         double end, double fade_in, double fade_out,
                                         const TaskContext& context) {
  if (auto span = check_trim_span(start, end); !span) return fail(std::move(span).error());
  auto info = probe_media(input, context);
  if (!info) return fail(info.error());
  // ffmpeg seeks past the end without complaint and writes a file that holds no stream.
  if (info->duration > 0 && start >= info->duration) {
    return fail(
        error_from_message(fmt::format("The start must be before the end of {} ({}).",
                                       display_name(input), format_duration(info->duration))));
  }
  auto source = media_input_args(input);
  if (!source) return fail(source.error());

  const double length = end - start;
  const Format target = target_of(output, Format::mp4);
  // Not std::max: a start of -0 must not print as "-0.000".
  Args args = {"-ss", fmt::format("{:.3f}", start > 0 ? start : 0.0), "-t",
               fmt::format("{:.3f}", length)};
  // The input arguments follow -ss and -t because ffmpeg applies options to the file named after
  // them. Seeking on the input also restarts its timestamps at 0, which the fade times below count
  // on.
  append(args, std::move(*source));

  Args fades;
  if (usable_fade(fade_in)) {
    fades.push_back("afade=t=in:st=0:d=" + decimal_text(fade_in));
  }
  // The fade-out is placed to finish with the span: a length of 3 and a fade of 1 start it at 2. A
  // fade longer than the span starts at 0, since a negative start time would make no sense.
  if (usable_fade(fade_out)) {
    fades.push_back(fmt::format("afade=t=out:st={}:d={}",
                                decimal_text(length > fade_out ? length - fade_out : 0.0),
                                decimal_text(fade_out)));
  }
  if (info->has_audio) {
    // Without fades the call is still made with no chain, because an encoder may need a filter of
    // its own.
    auto chain = fades.empty() ? std::nullopt : std::optional<std::string>(joined(fades, ','));
    append(args, sound_filter_args(target, chain));
  }

  const bool video =
      info->has_video && (format_family(target) == Family::movie || target == Format::gif);
  if (video) append_video_filter(args, target, std::nullopt);
  append(args, encoder_args(target, video, std::nullopt));
  return run_ffmpeg_into(std::move(args), output, context, length, input);
}

Result<std::filesystem::path> filter_video(const std::filesystem::path& input,
                                           const std::filesystem::path& output,
                                           const std::string& chain,
                                           const std::optional<std::string>& sound_filter,
                                           double duration, const MediaInfo& info,
                                           const TaskContext& context) {
  auto source = media_input_args(input);
  if (!source) return fail(source.error());
  const Format target = target_of(output, Format::mp4);
  Args args = std::move(*source);
  append_video_filter(args, target, chain);
  if (!info.has_audio) {
    args.push_back("-an");
  } else {
    append(args, sound_filter_args(target, sound_filter));
  }
  append(args, encoder_args(target, true, std::nullopt));
  return run_ffmpeg_into(std::move(args), output, context, duration, input);
}

Result<std::filesystem::path> filter_audio(const std::filesystem::path& input,
                                           const std::filesystem::path& output,
                                           const std::string& sound_filter,
                                           const TaskContext& context) {
  // The lambda holds a reference to sound_filter, which is enough because the other overload calls
  // it before returning.
  return filter_audio(
      input, output, [&](const MediaInfo&) { return sound_filter; }, context);
}

Result<std::filesystem::path> filter_audio(
    const std::filesystem::path& input, const std::filesystem::path& output,
    const std::function<std::string(const MediaInfo&)>& sound_filter, const TaskContext& context) {
  auto info = media_internal::probe_sound_source(input, context);
  if (!info) return fail(info.error());
  auto source = media_input_args(input);
  if (!source) return fail(source.error());

  const Format target = target_of(output, Format::m4a);
  Args args = std::move(*source);
  append(args, sound_filter_args(target, sound_filter(*info)));
  // Copying needs a movie target and a picture to copy. encoder_args would not do here: its
  // sound-only form carries -vn, which would drop the copied video.
  if (format_family(target) == Family::movie && info->has_video) {
    args.insert(args.end(), {"-map", "0:v:0", "-map", "0:a:0", "-c:v", "copy"});
    append(args, sound_args_beside_copied_video(target));
  } else {
    args.insert(args.end(), {"-map", "0:a:0"});
    append(args, encoder_args(target, false, std::nullopt));
  }
  return run_ffmpeg_into(std::move(args), output, context, info->duration, input);
}

std::string atempo_chain(double factor) {
  std::vector<std::string> steps;
  double rest = factor;
  // The finite and positive tests keep an infinite or non-positive factor from looping forever.
  while (std::isfinite(rest) && rest > 2.0) {
    steps.push_back("atempo=2.0");
    rest /= 2;
  }
  while (rest > 0 && rest < 0.5) {
    steps.push_back("atempo=0.5");
    rest *= 2;
  }
  steps.push_back("atempo=" + decimal_text(rest));
  return joined(steps, ',');
}

std::vector<double> split_points(double duration, uint64_t parts) {
  std::vector<double> points;
  // Also keeps parts - 1 below from wrapping round when parts is 0.
  if (parts < 2) return points;
  points.reserve(parts - 1);
  for (uint64_t k = 1; k < parts; ++k) {
    // Multiplying before dividing computes each point afresh, so rounding errors do not add up
    // from one point to the next.
    points.push_back(static_cast<double>(k) * duration / static_cast<double>(parts));
  }
  return points;
}

}  // namespace tovik
