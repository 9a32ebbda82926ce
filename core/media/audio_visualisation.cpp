/*
 * Builds one ffmpeg command that draws a file's sound as video. visualize_audio probes the input,
 * takes the input arguments, picks a filter for the style, then appends the graph and encoder
 * settings and hands the list to run_ffmpeg_into; an error from either of the first two steps
 * returns at once. visual_size and visual_colour turn the caller's numbers and text into forms the
 * filter string can hold.
 */
#include "core/media/audio_visualisation.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/media/ffmpeg_output.hpp"
#include "core/media/internal/sound_source.hpp"
#include "core/media/media_paths.hpp"

namespace tovik {

namespace {

// Clearing the lowest bit rounds down, so 721 becomes 720. low must itself be even, or rounding
// could drop the result below it. 4:2:0 video halves the chroma planes, so libx264 refuses odd
// sizes.
uint32_t even_within(uint32_t value, uint32_t low, uint32_t high) {
  return std::clamp(value, low, high) & ~uint32_t{1};
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

std::string visual_size(uint32_t width, uint32_t height) {
  return fmt::format("{}x{}", even_within(width, 64, 3840), even_within(height, 64, 2160));
}

std::string visual_colour(std::string_view colour) {
  size_t first = colour.find_first_not_of('#');
  // A text that is empty or nothing but '#' gives npos and is removed whole, leaving 0x as the
  // result.
  colour.remove_prefix(first == std::string_view::npos ? colour.size() : first);
  std::string out = "0x";
  for (char c : colour) {
    // Eight characters are 0x and six digits, so #abcdef12 stops at 0xabcdef.
    if (out.size() == 8) break;
    if (is_hex_digit(c)) out += c;
  }
  return out;
}

Result<std::filesystem::path> visualize_audio(const std::filesystem::path& input,
                                              const std::filesystem::path& output,
                                              VisualizeStyle style, std::string_view colour,
                                              uint32_t width, uint32_t height,
                                              const TaskContext& context) {
  // Probing first means a silent input fails before ffmpeg is started.
  auto info = media_internal::probe_sound_source(input, context);
  if (!info) return fail(info.error());
  auto source = media_input_args(input);
  if (!source) return fail(source.error());

  const std::string size = visual_size(width, height);
  std::string filter;
  switch (style) {
    case VisualizeStyle::wave:
      filter =
          fmt::format("showwaves=s={}:mode=cline:rate=30:colors={}", size, visual_colour(colour));
      break;
    case VisualizeStyle::bars:
      filter = fmt::format("showfreqs=s={}:mode=bar:ascale=sqrt:fscale=log:colors={}", size,
                           visual_colour(colour));
      break;
    case VisualizeStyle::spectrum:
      filter =
          fmt::format("showspectrum=s={}:mode=combined:color=fire:slide=scroll:scale=cbrt", size);
      break;
  }
  std::vector<std::string> args = std::move(*source);
  // ffmpeg applies options to the next file named, so these must follow the input arguments and
  // precede the output. The [v] label ties the graph to the first -map; -r 30 sets the frame rate
  // for bars and spectrum too, whose filters name none.
  args.insert(args.end(), {"-filter_complex",
                           fmt::format("[0:a:0]{},format=yuv420p[v]", filter),
                           "-map",
                           "[v]",
                           "-map",
                           "0:a:0",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "medium",
                           "-crf",
                           "22",
                           "-r",
                           "30",
                           "-c:a",
                           "aac",
                           "-b:a",
                           "192k",
                           "-shortest",
                           "-movflags",
                           "+faststart"});
  return run_ffmpeg_into(std::move(args), output, context, info->duration, input);
}

}  // namespace tovik
