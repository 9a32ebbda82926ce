#include "core/media/tool_filters.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/base/decimal_text.hpp"
#include "core/base/unit_fraction.hpp"
#include "core/media/encoder_args.hpp"

namespace tovik {

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// An area held inside the picture: its corner in 0..1 and its sides no longer than what is left
// of the picture beyond that corner.
Region clamped_region(const Region& region) {
  Region out;
  out.x = unit_fraction(region.x);
  out.y = unit_fraction(region.y);
  out.w = std::min(unit_fraction(region.w), 1 - out.x);
  out.h = std::min(unit_fraction(region.h), 1 - out.y);
  return out;
}

double clamped_time(double seconds, double duration) {
  if (std::isnan(seconds) || seconds < 0) return 0;
  if (duration > 0) return std::min(seconds, duration);
  return std::isfinite(seconds) ? seconds : 0;
}

}  // namespace

std::string crop_filter(const Region& region) {
  const Region r = clamped_region(region);
  // Even sides, never 0 and never past the picture: a side of 1 stays 1 for the scale after the
  // crop to make 2.
  return fmt::format(
      "crop='min(iw,max(2,trunc(iw*{}/2)*2))':'min(ih,max(2,trunc(ih*{}/2)*2))':trunc(iw*{}):"
      "trunc(ih*{})",
      decimal_text(r.w), decimal_text(r.h), decimal_text(r.x), decimal_text(r.y));
}

std::string speed_filter(double factor) {
  return "setpts=PTS/" + decimal_text(factor);
}

JoinGraph join_graph(std::span<const MediaInfo> clips) {
  JoinGraph out;
  if (clips.empty()) return out;
  const uint32_t w = std::max<uint32_t>(clips.front().width & ~1u, 2);
  const uint32_t h = std::max<uint32_t>(clips.front().height & ~1u, 2);
  std::vector<std::string> parts;
  std::string inputs;
  size_t k = clips.size();
  for (size_t i = 0; i < clips.size(); ++i) {
    parts.push_back(fmt::format(
        "[{0}:v:0]scale={1}:{2}:force_original_aspect_ratio=decrease,pad={1}:{2}:(ow-iw)/2:(oh-ih)/"
        "2,setsar=1,fps=30,format=yuv420p[v{0}]",
        i, w, h));
    if (clips[i].has_audio) {
      parts.push_back(
          fmt::format("[{0}:a:0]aresample=48000,aformat=channel_layouts=stereo[a{0}]", i));
    } else {
      // A silent clip gets silence of its own length, so the sound stays in step with the picture.
      const double d = clips[i].duration > 0.1 ? clips[i].duration : 0.1;
      out.silent_inputs.insert(
          out.silent_inputs.end(),
          {"-f", "lavfi", "-t", fmt::format("{:.3f}", d), "-i", "anullsrc=r=48000:cl=stereo"});
      parts.push_back(fmt::format("[{}:a]anull[a{}]", k, i));
      ++k;
    }
    inputs += fmt::format("[v{0}][a{0}]", i);
  }
  parts.push_back(fmt::format("{}concat=n={}:v=1:a=1[v][a]", inputs, clips.size()));
  out.graph = fmt::format("{}", fmt::join(parts, ";"));
  return out;
}

std::string redaction_graph(std::span<const Region> regions, RedactStyle style,
                            const std::optional<TimeSpan>& window, double duration) {
  std::string enable;
  if (window) {
    enable = fmt::format(":enable='between(t,{},{})'",
                         decimal_text(clamped_time(window->start, duration)),
                         decimal_text(clamped_time(window->end, duration)));
  }
  std::vector<std::string> parts;
  std::string label = "0:v";
  for (size_t i = 0; i < regions.size(); ++i) {
    const Region r = clamped_region(regions[i]);
    const std::string x = decimal_text(r.x), y = decimal_text(r.y), w = decimal_text(r.w),
                      h = decimal_text(r.h);
    std::string px = fmt::format("'trunc(iw*{})'", x);
    std::string py = fmt::format("'trunc(ih*{})'", y);
    if (style == RedactStyle::black) {
      parts.push_back(fmt::format(
          "[{}]drawbox=x={}:y={}:w='max(2,trunc(iw*{}))':h='max(2,trunc(ih*{}))':color=black:t="
          "fill{}[r{}]",
          label, px, py, w, h, enable, i));
    } else {
      const std::string_view effect =
          style == RedactStyle::pixelate
              ? "scale=iw/24:ih/24:flags=neighbor,scale=iw*24:ih*24:flags=neighbor"
              : "boxblur=luma_radius='min(w,h)/5':luma_power=3:chroma_radius='min(cw,ch)/5':"
                "chroma_power=3";
      parts.push_back(fmt::format("[{}]split[b{}][s{}]", label, i, i));
      parts.push_back(fmt::format(
          "[s{}]crop='max(48,trunc(in_w*{}))':'max(48,trunc(in_h*{}))':'trunc(in_w*{})':'trunc("
          "in_h*{})',{}[p{}]",
          i, w, h, x, y, effect, i));
      replace_all(px, "iw", "main_w");
      replace_all(py, "ih", "main_h");
      parts.push_back(fmt::format("[b{}][p{}]overlay=x={}:y={}{}[r{}]", i, i, px, py, enable, i));
    }
    label = fmt::format("r{}", i);
  }
  parts.push_back(fmt::format("[{}]{},format=yuv420p[out]", label, kEvenSidesScale));
  return fmt::format("{}", fmt::join(parts, ";"));
}

std::string loudness_filter(double loudness) {
  const double held = std::isnan(loudness) ? -16.0 : std::clamp(loudness, -40.0, -5.0);
  return fmt::format("loudnorm=I={}:TP=-1.5:LRA=11", decimal_text(held));
}

std::string_view channels_filter(ChannelsMode mode, uint32_t channels) {
  // A mono source's second channel does not exist, and pan would fill it with silence: every
  // side reads its one channel.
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

std::string bleep_graph(std::span<const TimeSpan> ranges, bool tone, double duration,
                        Format target) {
  std::string expr;
  for (const auto& range : ranges) {
    if (!expr.empty()) expr += '+';
    expr += fmt::format("between(t,{},{})", decimal_text(clamped_time(range.start, duration)),
                        decimal_text(clamped_time(range.end, duration)));
  }
  // aeval weighs every sample by its own time, where a timeline switch (volume's "enable")
  // goes by the codec frame and would miss tens of milliseconds at each edge. ffmpeg cannot
  // settle the link between aeval, which keeps the source's layout, and a filter that narrows
  // the formats right after it (the WMA encoder's); aresample between them takes the conversion.
  const std::string chain = fmt::format("aeval=exprs='if({},{},val(ch))':c=same,aresample", expr,
                                        tone ? "0.25*sin(2*PI*1000*t)" : "0");
  return "[0:a:0]" + *sound_filter_chain(target, chain) + "[a]";
}

}  // namespace tovik
