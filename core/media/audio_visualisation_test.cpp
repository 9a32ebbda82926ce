/*
 * Checks the size and colour helpers through tables, then visualize_audio in two ways: against
 * stub programs, which record the ffmpeg command, and against the real tools, whose output is
 * probed. The stub tests supply the ffprobe report themselves, so they decide what the probe
 * finds.
 */
#include "core/media/audio_visualisation.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/media/testing/real_clips.hpp"
#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using testing::kInput;
using testing::kMovieReport;
using testing::RealClips;
using testing::ScratchFolder;
using testing::StubPrograms;

// Each side is clamped first and made even second: 2159 is within the limit and becomes 2158,
// while 2161 is cut to 2160 and stays there.
TEST(AudioVisualisationTest, FrameSize) {
  struct {
    uint32_t width, height;
    std::string size;
  } cases[] = {
      {10, 5000, "64x2160"},      {1281, 721, "1280x720"},   {0, 0, "64x64"},
      {65, 65, "64x64"},          {4000, 2161, "3840x2160"}, {3841, 2159, "3840x2158"},
      {UINT32_MAX, 1, "3840x64"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(visual_size(c.width, c.height), c.size) << c.width << "x" << c.height;
}

// In #fff:s=10x10[x];[x] the digits kept are f, f, f, 1, 0, 1; the limit of six then drops the
// last 0. red keeps e and d, since both are hexadecimal digits.
TEST(AudioVisualisationTest, Colour) {
  struct {
    std::string_view text, colour;
  } cases[] = {
      {"#1E90ff", "0x1E90ff"},
      {"##abc", "0xabc"},
      {"ff-88-00", "0xff8800"},
      {"#abcdef12", "0xabcdef"},
      {"", "0x"},
      {"red", "0xed"},
      // Nothing but digits reaches the graph, whatever the text tries.
      {"#fff:s=10x10[x];[x]", "0xfff101"},
      {"00ff00,format=gray", "0x00ff00"},
      {"a#b", "0xab"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(visual_colour(c.text), c.colour) << c.text;
}

TEST(AudioVisualisationTest, CommandLines) {
  const std::string tail =
      "-map [v] -map 0:a:0 -c:v libx264 -preset medium -crf 22 -r 30 -c:a aac -b:a 192k -shortest "
      "-movflags +faststart";
  struct {
    VisualizeStyle style;
    std::string graph;
  } cases[] = {
      {VisualizeStyle::wave,
       "[0:a:0]showwaves=s=1280x720:mode=cline:rate=30:colors=0x1E90ff,format=yuv420p[v]"},
      {VisualizeStyle::bars,
       "[0:a:0]showfreqs=s=1280x720:mode=bar:ascale=sqrt:fscale=log:colors=0x1E90ff,"
       "format=yuv420p[v]"},
      // The spectrum has its own colours.
      {VisualizeStyle::spectrum,
       "[0:a:0]showspectrum=s=1280x720:mode=combined:color=fire:slide=scroll:scale=cbrt,"
       "format=yuv420p[v]"},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", kMovieReport);
    path output = out.path() / "clip visualised.mp4";
    // The styles share one output path; removing the file first makes the exists check below prove
    // that this run published it.
    std::filesystem::remove(output);
    auto result =
        visualize_audio("/in/clip.mkv", output, c.style, "#1E90ff", 1281, 721, stubs.context());
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
    EXPECT_TRUE(std::filesystem::exists(output));
    EXPECT_TRUE(testing::is_descriptor_folder(stubs.ffmpeg_output().parent_path()))
        << stubs.ffmpeg_output();
    EXPECT_EQ(stubs.ffmpeg_command(),
              kInput + " /in/clip.mkv -filter_complex " + c.graph + " " + tail);
    // visualize_audio itself appends 21 arguments, from -filter_complex to +faststart. The rest of
    // the total comes from the helpers that supply the input and run ffmpeg, so a change there
    // moves this number too.
    EXPECT_EQ(stubs.args("ffmpeg").size(), 8u + std::size(kMediaInputOptions) + 24u);
  }
}

TEST(AudioVisualisationTest, NeedsSound) {
  StubPrograms stubs;
  // The report lists a video stream alone, so the call must end at the probe; the stub's empty
  // argument list confirms that ffmpeg was not run.
  stubs.set_stdout("ffprobe", R"({"streams":[{"codec_type":"video","codec_name":"h264"}]})");
  auto result = visualize_audio("/in/silent.mp4", "/out/x.mp4", VisualizeStyle::wave, "#fff", 640,
                                360, stubs.context());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_text(result.error()), "silent.mp4 has no audio.");
  EXPECT_TRUE(stubs.args("ffmpeg").empty());
}

TEST(AudioVisualisationTest, RealRun) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  // A movie is accepted: only its sound is drawn.
  path movie = clips.movie("clip.mp4", 1.5);
  TaskContext context = standalone_context({});
  for (auto style : {VisualizeStyle::wave, VisualizeStyle::bars, VisualizeStyle::spectrum}) {
    path output = clips / fmt::format("out {}.mp4", static_cast<int>(style));
    // Both sides are odd, so a clip of 160 by 120 shows that the rounding holds in a real encode.
    auto result = visualize_audio(movie, output, style, "#1E90ff", 161, 121, context);
    ASSERT_TRUE(result.has_value()) << error_text(result.error());
    MediaInfo info = RealClips::probe(output);
    EXPECT_EQ(info.width, 160u);
    EXPECT_EQ(info.height, 120u);
    EXPECT_TRUE(info.has_audio);
    // AAC and video both come in whole frames, so the length need not match 1.5 seconds exactly.
    EXPECT_NEAR(info.duration, 1.5, 0.15);
    EXPECT_EQ(clips.stream_value(output, "v", "r_frame_rate"), "30/1");
    EXPECT_EQ(clips.stream_value(output, "v", "pix_fmt"), "yuv420p");
  }
}

}  // namespace
}  // namespace tovik
