/*
 * Builds the FFmpeg options that encode to a target format, as lists of separate arguments ready
 * for a command line. The target picks the codecs, and an optional squeeze level replaces the
 * plain bit rates and quality values where the format's branch uses them. Filters are built apart
 * from the codecs, so that a caller's own chain can be joined with what the target needs. The
 * variant for copied video starts from the usual options and takes out those that concern the
 * picture.
 */
#include "core/media/encoder_args.hpp"

#include <fmt/format.h>

namespace tovik {

namespace {

// One step of squeezing. A higher CRF means a smaller and coarser picture, so down the rows the
// bit rate falls while both CRF values rise.
struct LevelRow {
  int audio_kbps;
  int h264_crf;
  int vp9_crf;
};

// Indexed by Squeeze.
constexpr LevelRow kLevels[] = {{192, 24, 32}, {128, 28, 36}, {80, 33, 41}};
// Used when no level is given. H.264 is then finer than at any level (20 against 24 and up), while
// VP9 gets the same 32 as the first level.
constexpr int kPlainH264Crf = 20;
constexpr int kPlainVp9Crf = 32;

// `plain` counts only without a level; the calls that pass 0 come after a check that a level is
// set.
std::string kbps(std::optional<Squeeze> level, int plain) {
  int rate = level ? kLevels[static_cast<size_t>(*level)].audio_kbps : plain;
  return fmt::format("{}k", rate);
}

using Args = std::vector<std::string>;

// "-vn" keeps any picture stream, such as cover art, out of the sound file.
Args sound_only(std::string_view codec, std::string rate) {
  return {"-vn", "-c:a", std::string(codec), "-b:a", std::move(rate)};
}

}  // namespace

// Without a level, MP3 and Ogg use a quality setting instead of a bit rate. GIF, WAV, FLAC, AIFF,
// AVI and WMV ignore the level, and a target not listed gives no options.
std::vector<std::string> encoder_args(Format target, bool has_video, std::optional<Squeeze> level) {
  int h264_crf = level ? kLevels[static_cast<size_t>(*level)].h264_crf : kPlainH264Crf;
  int vp9_crf = level ? kLevels[static_cast<size_t>(*level)].vp9_crf : kPlainVp9Crf;
  switch (target) {
    case Format::gif:
      return {"-an"};
    case Format::mp3:
      if (!level) return {"-vn", "-c:a", "libmp3lame", "-q:a", "2"};
      return sound_only("libmp3lame", kbps(level, 0));
    case Format::m4a:
      return sound_only("aac", kbps(level, 192));
    case Format::wav:
      return {"-vn", "-c:a", "pcm_s16le"};
    case Format::flac:
      return {"-vn", "-c:a", "flac"};
    case Format::ogg:
      if (!level) return {"-vn", "-c:a", "libvorbis", "-q:a", "5"};
      return sound_only("libvorbis", kbps(level, 0));
    case Format::opus:
      return sound_only("libopus", kbps(level, 128));
    case Format::aiff:
      return {"-vn", "-c:a", "pcm_s16be"};
    case Format::wma:
      return sound_only("wmav2", kbps(level, 192));
    case Format::mp4:
    case Format::mov:
    case Format::mkv: {
      if (!has_video) return sound_only("aac", kbps(level, 192));
      Args args = {"-c:v",     "libx264", "-preset", "medium", "-crf", fmt::format("{}", h264_crf),
                   "-pix_fmt", "yuv420p", "-c:a",    "aac",    "-b:a", kbps(level, 160)};
      // Moves the index to the front so that playback can begin before the whole file has arrived.
      // It is an option of the MP4 and MOV writers, so MKV goes without.
      if (target != Format::mkv) {
        args.push_back("-movflags");
        args.push_back("+faststart");
      }
      return args;
    }
    case Format::webm:
      if (!has_video) return sound_only("libopus", kbps(level, 128));
      // With VP9, "-b:v 0" lets the CRF alone set the quality, with no bit rate as a ceiling.
      return {
          "-pix_fmt",  "yuv420p", "-c:v",    "libvpx-vp9", "-crf",      fmt::format("{}", vp9_crf),
          "-b:v",      "0",       "-row-mt", "1",          "-deadline", "good",
          "-cpu-used", "4",       "-c:a",    "libopus",    "-b:a",      kbps(level, 128)};
    case Format::avi:
      return {"-c:v", "mpeg4", "-q:v", "4", "-c:a", "libmp3lame", "-q:a", "3"};
    case Format::wmv:
      return {"-c:v", "wmv2", "-q:v", "4", "-c:a", "wmav2", "-b:a", "192k"};
    default:
      return {};
  }
}

std::optional<std::string> sound_filter_chain(Format target,
                                              std::optional<std::string_view> chain) {
  std::string out = chain ? std::string(*chain) : std::string();
  // The format limit goes last, so it also holds for what the caller's filters put out: "volume=2"
  // becomes "volume=2,aformat=...".
  if (target == Format::wma || target == Format::wmv) {
    if (!out.empty()) out += ',';
    out +=
        "aformat=sample_rates=8000|11025|12000|16000|22050|24000|32000|44100|48000:channel_layouts="
        "mono|stereo";
  }
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> sound_filter_args(Format target, std::optional<std::string_view> chain) {
  auto filter = sound_filter_chain(target, chain);
  if (!filter) return {};
  return {"-af", std::move(*filter)};
}

// Gives the option's name and its value. For GIF the frames are thinned and scaled first and then
// split: one copy yields the palette, the other is drawn with it. The width is the smaller of 720
// and the input's, so 1920 becomes 720 and 500 stays.
std::pair<std::string, std::string> video_filter_args(Format target,
                                                      std::optional<std::string_view> chain) {
  std::string prefix = chain && !chain->empty() ? std::string(*chain) + "," : std::string();
  if (target == Format::gif) {
    return {"-filter_complex",
            prefix + "fps=12,scale='min(720,iw)':" + std::string(kEvenHeightForWidth) +
                ":flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse="
                "dither=sierra2_4a"};
  }
  return {"-vf", prefix + std::string(kEvenSidesScale)};
}

// For MP4 the sound-only list "-vn -c:a aac -b:a 192k" loses just "-vn", which would drop the
// copied video. For AVI the "-c:v" and "-q:v" pairs go and the sound options stay.
Args sound_args_beside_copied_video(Format target) {
  Args sound = encoder_args(target, false, std::nullopt);
  Args out;
  for (size_t i = 0; i < sound.size(); ++i) {
    const std::string& item = sound[i];
    if (item == "-vn") continue;
    // Video encoding options must not meet the copied stream later on the command line, where
    // the last one given wins.
    if (item == "-c:v" || item == "-q:v" || item == "-crf" || item == "-preset" ||
        item == "-pix_fmt" || item == "-b:v") {
      // Steps over the option's value; the loop's own step then passes on to the next option.
      ++i;
      continue;
    }
    out.push_back(std::move(sound[i]));
  }
  return out;
}

}  // namespace tovik
