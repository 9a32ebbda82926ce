/*
 * Checks the ffmpeg argument builders against literal command line text, so a changed flag, value
 * or order shows up as a failed row. Each test walks a table of cases, calls one builder per row
 * and compares the whole result; the argument lists are first joined into one string. The checks
 * are EXPECT ones, so a failed row does not stop the later ones, and each names its target format
 * in the failure text.
 */
#include "core/media/encoder_args.hpp"

#include <gtest/gtest.h>

#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using testing::joined;

TEST(EncoderArgsTest, PerTargetAndLevel) {
  using S = Squeeze;
  // Ends just before the CRF value, so a row supplies it first: h264 + "20 ..." reads "-crf 20
  // ...".
  const std::string h264 = "-c:v libx264 -preset medium -crf ";
  struct {
    Format target;
    // Decides between picture and sound-only arguments for containers such as mp4 and webm; the
    // mp3 row passes true and still expects "-vn".
    bool video;
    // No level is a case of its own, not a synonym for light: mp3 expects "-q:a 2" without one and
    // "-b:a 192k" at light.
    std::optional<Squeeze> level;
    std::string args;
  } cases[] = {
      {Format::gif, true, std::nullopt, "-an"},
      {Format::mp3, false, std::nullopt, "-vn -c:a libmp3lame -q:a 2"},
      {Format::mp3, true, S::light, "-vn -c:a libmp3lame -b:a 192k"},
      {Format::m4a, false, std::nullopt, "-vn -c:a aac -b:a 192k"},
      {Format::m4a, false, S::strong, "-vn -c:a aac -b:a 80k"},
      {Format::wav, false, S::medium, "-vn -c:a pcm_s16le"},
      {Format::flac, false, std::nullopt, "-vn -c:a flac"},
      {Format::ogg, false, std::nullopt, "-vn -c:a libvorbis -q:a 5"},
      {Format::ogg, false, S::medium, "-vn -c:a libvorbis -b:a 128k"},
      {Format::opus, false, std::nullopt, "-vn -c:a libopus -b:a 128k"},
      {Format::opus, false, S::light, "-vn -c:a libopus -b:a 192k"},
      {Format::aiff, false, std::nullopt, "-vn -c:a pcm_s16be"},
      {Format::wma, false, std::nullopt, "-vn -c:a wmav2 -b:a 192k"},
      {Format::mp4, true, std::nullopt,
       h264 + "20 -pix_fmt yuv420p -c:a aac -b:a 160k -movflags +faststart"},
      {Format::mov, true, S::light,
       h264 + "24 -pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart"},
      {Format::mkv, true, std::nullopt, h264 + "20 -pix_fmt yuv420p -c:a aac -b:a 160k"},
      {Format::mkv, true, S::strong, h264 + "33 -pix_fmt yuv420p -c:a aac -b:a 80k"},
      {Format::mp4, false, std::nullopt, "-vn -c:a aac -b:a 192k"},
      {Format::mp4, false, S::strong, "-vn -c:a aac -b:a 80k"},
      {Format::webm, true, std::nullopt,
       "-pix_fmt yuv420p -c:v libvpx-vp9 -crf 32 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
       "-c:a libopus -b:a 128k"},
      {Format::webm, true, S::medium,
       "-pix_fmt yuv420p -c:v libvpx-vp9 -crf 36 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
       "-c:a libopus -b:a 128k"},
      {Format::webm, true, S::strong,
       "-pix_fmt yuv420p -c:v libvpx-vp9 -crf 41 -b:v 0 -row-mt 1 -deadline good -cpu-used 4 "
       "-c:a libopus -b:a 80k"},
      {Format::webm, false, std::nullopt, "-vn -c:a libopus -b:a 128k"},
      // The level does not reach avi and wmv.
      {Format::avi, true, std::nullopt, "-c:v mpeg4 -q:v 4 -c:a libmp3lame -q:a 3"},
      {Format::avi, true, S::strong, "-c:v mpeg4 -q:v 4 -c:a libmp3lame -q:a 3"},
      {Format::wmv, false, S::light, "-c:v wmv2 -q:v 4 -c:a wmav2 -b:a 192k"},
      {Format::png, true, std::nullopt, ""},
      {Format::pdf, false, S::light, ""},
  };
  for (const auto& c : cases) {
    // The level is printed as its enum number, with -1 for a row that has none.
    EXPECT_EQ(joined(encoder_args(c.target, c.video, c.level)), c.args)
        << format_extension(c.target) << (c.video ? " with video" : " sound only") << " level "
        << (c.level ? static_cast<int>(*c.level) : -1);
  }
}

// WMA's encoder refuses more than two channels and more than 48 kHz but does not say so to
// ffmpeg, so its outputs bring the sound there themselves, after the caller's own filters.
TEST(EncoderArgsTest, SoundFilter) {
  struct {
    Format target;
    // Absent and empty chains must give the same result: an empty one may leave no stray comma
    // before the target's own filter.
    std::optional<std::string_view> chain;
    // Empty means that not even "-af" is given, since the option would otherwise take the next
    // argument as its value.
    std::string args;
  } cases[] = {
      {Format::wma, std::nullopt, "-af " + testing::kWmaSound},
      {Format::wmv, "atempo=2", "-af atempo=2," + testing::kWmaSound},
      {Format::wma, "", "-af " + testing::kWmaSound},
      {Format::mp3, "afade=t=in:st=0:d=1", "-af afade=t=in:st=0:d=1"},
      {Format::mp4, std::nullopt, ""},
      {Format::flac, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(joined(sound_filter_args(c.target, c.chain)), c.args)
        << format_extension(c.target) << " " << c.chain.value_or("-");
  }
}

TEST(EncoderArgsTest, VideoFilter) {
  // The single quotes keep the commas inside min() and max() from ending the filter. A 1440x1080
  // input gets width 720 and height round(720*1080/1440/2)*2 = 540; a 2000x2 strip would round to
  // 0 and is held at 2. The stream is split because one copy is used up making the palette that
  // the other is then drawn with.
  const std::string palette =
      "fps=12,scale='min(720,iw)':'max(2,round(ow*ih/iw/"
      "2)*2)':flags=lanczos,split[a][b];[a]palettegen=stats_mode=diff[p];"
      "[b][p]paletteuse=dither=sierra2_4a";
  // A 101x75 picture becomes 100x74.
  const std::string even = "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'";
  struct {
    Format target;
    std::optional<std::string_view> chain;
    std::string option, graph;
  } cases[] = {
      {Format::mp4, std::nullopt, "-vf", even},
      {Format::webm, "crop=100:80:0:0", "-vf", "crop=100:80:0:0," + even},
      {Format::mp4, "", "-vf", even},
      {Format::gif, std::nullopt, "-filter_complex", palette},
      {Format::gif, "setpts=0.5*PTS", "-filter_complex", "setpts=0.5*PTS," + palette},
  };
  for (const auto& c : cases) {
    auto [option, graph] = video_filter_args(c.target, c.chain);
    EXPECT_EQ(option, c.option) << format_extension(c.target);
    EXPECT_EQ(graph, c.graph) << format_extension(c.target) << " " << c.chain.value_or("-");
  }
}

}  // namespace
}  // namespace tovik
