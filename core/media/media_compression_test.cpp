/*
 * Checks the compress tool's choice of format, its scale filter, the ffmpeg commands it runs and
 * what it reports on failure. The first two are plain functions checked against tables.
 * compress_media is then run on stub programs that record their arguments and runs, since it
 * starts ffmpeg on a guess and probes when the guess fails or does not fit. A stubbed run
 * therefore needs ffprobe's report and ffmpeg's log to tell of the same streams. The last test
 * converts generated clips with the real programs and is skipped where they are not installed.
 */
#include "core/media/media_compression.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/media/testing/real_clips.hpp"
#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using testing::kInput;
using testing::kMovieReport;
using testing::kSoundReport;
using testing::RealClips;
using testing::ScratchFolder;
using testing::StubPrograms;

// What ffmpeg logs of the inputs that kMovieReport and kSoundReport describe.
constexpr std::string_view kMovieDescription =
    "[info] Input #0, matroska,webm, from '/in/clip':\n"
    "[info]   Duration: 00:00:10.00, start: 0.000000, bitrate: 1000 kb/s\n"
    "[info]   Stream #0:0: Video: h264 (High), yuv420p(progressive), 64x48, 25 fps\n"
    "[info]   Stream #0:1: Audio: aac (LC), 44100 Hz, stereo, fltp\n"
    "[info] Stream mapping:\n";
// With no video line here, a movie command guessed for this input differs from the one its streams
// call for, which sets off the probe and the second run.
constexpr std::string_view kSoundDescription =
    "[info] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/in/clip':\n"
    "[info]   Duration: 00:00:10.00, start: 0.000000, bitrate: 128 kb/s\n"
    "[info]   Stream #0:0(und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp\n"
    "[info] Stream mapping:\n";

// Covers the three ways out: lossless sound and the two old movie containers change format, other
// sound and movies keep theirs, and the remaining families give nothing.
TEST(MediaCompressionTest, OutputFormats) {
  struct {
    Format source;
    std::optional<Format> output;
  } cases[] = {
      {Format::mp3, Format::mp3},   {Format::m4a, Format::m4a},  {Format::ogg, Format::ogg},
      {Format::opus, Format::opus}, {Format::wma, Format::wma},  {Format::wav, Format::m4a},
      {Format::flac, Format::m4a},  {Format::aiff, Format::m4a}, {Format::mp4, Format::mp4},
      {Format::mov, Format::mov},   {Format::mkv, Format::mkv},  {Format::webm, Format::webm},
      {Format::avi, Format::mp4},   {Format::wmv, Format::mp4},  {Format::gif, std::nullopt},
      {Format::pdf, std::nullopt},  {Format::srt, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compressed_media_format(c.source), c.output) << format_extension(c.source);
}

// 0 must give the same filter as no limit. An odd limit loses its last bit, 719 to 718, and 1
// would become 0 but is raised to 2.
TEST(MediaCompressionTest, ScaleFilter) {
  struct {
    std::optional<uint32_t> max_height;
    std::string filter;
  } cases[] = {
      {std::nullopt, "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'"},
      {0, "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'"},
      {720, "scale='max(2,round(oh*iw/ih/2)*2)':'max(2,min(720,trunc(ih/2)*2))'"},
      // Odd heights are refused by the encoders.
      {719, "scale='max(2,round(oh*iw/ih/2)*2)':'max(2,min(718,trunc(ih/2)*2))'"},
      {1, "scale='max(2,round(oh*iw/ih/2)*2)':'max(2,min(2,trunc(ih/2)*2))'"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(compression_scale(c.max_height), c.filter) << c.max_height.value_or(9999);
}

TEST(MediaCompressionTest, CommandLines) {
  const std::string even = "-vf scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'";
  // The two gaps take the quality and the sound bit rate of each level. The text is not a
  // compile-time constant, so fmt needs fmt::runtime to accept it.
  const std::string h264 = "-c:v libx264 -preset medium -crf {} -pix_fmt yuv420p -c:a aac -b:a {}";
  struct {
    std::string_view report;
    std::string output;
    std::optional<uint32_t> max_height;
    Squeeze level;
    std::string args;  // after "-i {input}", before the output
  } cases[] = {
      {kMovieReport, "a.mp4", std::nullopt, Squeeze::medium,
       even + " " + fmt::format(fmt::runtime(h264), 28, "128k") + " -movflags +faststart"},
      {kMovieReport, "a.mkv", 720, Squeeze::light,
       "-vf scale='max(2,round(oh*iw/ih/2)*2)':'max(2,min(720,trunc(ih/2)*2))' " +
           fmt::format(fmt::runtime(h264), 24, "192k")},
      {kMovieReport, "a.mov", 481, Squeeze::strong,
       "-vf scale='max(2,round(oh*iw/ih/2)*2)':'max(2,min(480,trunc(ih/2)*2))' " +
           fmt::format(fmt::runtime(h264), 33, "80k") + " -movflags +faststart"},
      {kMovieReport, "a.webm", std::nullopt, Squeeze::medium,
       even + " -pix_fmt yuv420p -c:v libvpx-vp9 -crf 36 -b:v 0 -row-mt 1 -deadline good "
              "-cpu-used 4 -c:a libopus -b:a 128k"},
      // Sound: the largest height is ignored, and the level sets the bit rate.
      {kSoundReport, "a.m4a", 720, Squeeze::strong, "-map 0:a:0 -vn -c:a aac -b:a 80k"},
      {kSoundReport, "a.mp3", std::nullopt, Squeeze::light,
       "-map 0:a:0 -vn -c:a libmp3lame -b:a 192k"},
      {kSoundReport, "a.ogg", std::nullopt, Squeeze::medium,
       "-map 0:a:0 -vn -c:a libvorbis -b:a 128k"},
      {kSoundReport, "a.opus", std::nullopt, Squeeze::strong,
       "-map 0:a:0 -vn -c:a libopus -b:a 80k"},
      {kSoundReport, "a.wma", std::nullopt, Squeeze::medium,
       "-map 0:a:0 -af " + testing::kWmaSound + " -vn -c:a wmav2 -b:a 128k"},
      // A movie of sound alone keeps its container, with that container's sound: AAC for mp4,
      // Opus for WebM, which refuses AAC.
      {kSoundReport, "a.mp4", 720, Squeeze::medium, "-map 0:a:0 -vn -c:a aac -b:a 128k"},
      {kSoundReport, "a.webm", std::nullopt, Squeeze::medium,
       "-map 0:a:0 -vn -c:a libopus -b:a 128k"},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    // New stubs for each case, so that the runs and arguments checked below belong to this case
    // alone.
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    const bool sound = c.report == kSoundReport;
    // compress_media compares this log with its guess, so it must match the report given to
    // ffprobe above; a mismatch would test a source that cannot exist.
    stubs.set_stderr("ffmpeg", sound ? kSoundDescription : kMovieDescription);
    OutputSettings settings;
    settings.ffmpeg_path = stubs.folder();
    settings.squeeze = c.level;
    TaskContext context = standalone_context(settings);
    path output = out.path() / c.output;
    // a.mp4 and a.webm each serve two cases in one folder. Without the removal, the check that the
    // file exists could pass on what an earlier case wrote.
    std::filesystem::remove(output);
    auto result = compress_media("/in/clip", output, c.max_height, context);
    ASSERT_TRUE(result.has_value()) << c.output << ": " << error_text(result.error());
    // For the sound written to a.mp4 and a.webm this must be the second command: the guess asked
    // for a scaled video, while the expected one maps the first sound stream.
    EXPECT_EQ(stubs.ffmpeg_command(), kInput + " /in/clip " + c.args) << c.output;
    // ffmpeg is given a path in a different kind of folder, not the output itself, so an
    // unfinished file does not show up under the output's name.
    EXPECT_TRUE(testing::is_descriptor_folder(stubs.ffmpeg_output().parent_path()))
        << stubs.ffmpeg_output();
    EXPECT_TRUE(std::filesystem::exists(output));
    // Only sound given a movie's command is stopped, probed and run again.
    const bool probed = sound && format_family(*format_of_path(output)) == Family::movie;
    // A guess for a movie output expects video and sound. Sound written to a sound format still
    // fits, because the command for such a target does not depend on video; sound written to a
    // movie container does not fit, so ffmpeg runs twice with one probe between.
    EXPECT_EQ(stubs.ffmpeg_runs(), probed ? 2u : 1u) << c.output;
    EXPECT_EQ(stubs.args("ffprobe").empty(), !probed) << c.output;
  }
}

// ffmpeg fails in both cases, and compress_media then probes to decide whose error to give. If the
// probe fails too, its error wins. If it finds video and sound, the command for a.mp4 equals the
// guess, so ffmpeg's error is returned without a second run.
TEST(MediaCompressionTest, FailuresReadAsAfterAProbe) {
  struct {
    std::string_view report;
    int probe_exit;
    std::string error;
    size_t runs;
  } cases[] = {
      // The probe's words for a file that is no media, and ffmpeg's own where the probe would
      // have chosen the same command, which is not run twice.
      {"", 1, "Couldn't read clip as media.", 1},
      {kMovieReport, 0, "FFmpeg: Invalid data found", 1},
  };
  ScratchFolder out;
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    stubs.set_exit("ffprobe", c.probe_exit);
    // The log describes no input, so the run ends by its exit code and not because the guess was
    // found wrong.
    stubs.set_stderr("ffmpeg", "Invalid data found\n");
    stubs.set_exit("ffmpeg", 1);
    const path output = out.path() / "a.mp4";
    auto result = compress_media("/in/clip", output, std::nullopt, stubs.context());
    ASSERT_FALSE(result.has_value()) << c.error;
    EXPECT_EQ(error_text(result.error()), c.error);
    EXPECT_EQ(stubs.ffmpeg_runs(), c.runs);
    // A failed run must leave nothing under the output's name.
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

TEST(MediaCompressionTest, RealRuns) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  // A high-bit-rate clip: every frame a new picture of noise, nearly lossless.
  path loud = clips.make(
      "loud.mkv", {"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-f", "lavfi",
                   "-i", "sine=frequency=440:duration=1", "-vf", "noise=alls=60:allf=t", "-c:v",
                   "libx264", "-preset", "ultrafast", "-crf", "0", "-c:a", "flac"});
  // A movie container holding sound alone, the source for which the first guess is wrong.
  path sound = clips.make(
      "sound.webm", {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "libopus"});
  TaskContext context = standalone_context({});

  path small = clips / "small.mkv";
  // The limit of 99 becomes 98, below the source's 120, so the picture shrinks. Its width follows
  // as round(98 * 160 / 120 / 2) * 2 = 130.
  ASSERT_TRUE(compress_media(loud, small, 99, context));
  MediaInfo info = RealClips::probe(small);
  EXPECT_EQ(info.height, 98u) << "an odd largest height is made even";
  EXPECT_TRUE(info.has_audio);
  // Sound is coded in whole frames, so the length need not come out at exactly one second.
  EXPECT_NEAR(info.duration, 1, 0.1);
  // The source is lossless noise, so any real compression has to make it smaller.
  EXPECT_LT(std::filesystem::file_size(small), std::filesystem::file_size(loud));

  path same = clips / "same.mp4";
  ASSERT_TRUE(compress_media(loud, same, 720, context));
  // The filter takes the smaller of 720 and the source's 120, so a limit above the source does not
  // enlarge it.
  EXPECT_EQ(RealClips::probe(same).height, 120u) << "a smaller video keeps its height";

  path webm = clips / "sound compressed.webm";
  // The guess for a .webm output asks for video, which this source lacks, so the result has to
  // come from the sound-only command: Opus, with no video stream.
  auto result = compress_media(sound, webm, std::nullopt, context);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(clips.stream_value(webm, "a", "codec_name"), "opus");
  EXPECT_FALSE(RealClips::probe(webm).has_video);
}

}  // namespace
}  // namespace tovik
