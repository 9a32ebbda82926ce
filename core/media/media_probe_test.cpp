/*
 * Checks how media files are probed, from the text of a report to the stopping of a stuck child
 * process. The table tests feed reports straight to the two parsers, one for ffprobe's JSON and
 * one for ffmpeg's printed summary, and compare the resulting MediaInfo. The later tests call
 * probe_media against stub programs that replay set output and record their arguments, which shows
 * which program ran and what it was handed. Each test builds its own stubs and folders, so none
 * depends on another having run.
 */
#include "core/media/media_probe.hpp"

#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/stat.h>

#include "core/media/internal/probe_reports.hpp"
#include "core/media/media_conversion.hpp"
#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using testing::FoldersPlatform;
using testing::joined;
using testing::kInput;
using testing::StubPrograms;

using Details = std::vector<MediaDetail>;

// Tenths are cut, so 59.99 stays "0:59.9" and never shows as a full minute. 3725.46 gives 3725 /
// 3600 = 1 hour, 62 % 60 = 2 minutes, 3725 % 60 = 5 seconds and 4 tenths. Negative and non-finite
// lengths have to be caught before the cast to an integer, which has no defined result for them.
TEST(MediaProbeTest, FormatDuration) {
  struct {
    double seconds;
    std::string_view text;
  } cases[] = {
      {0, "0:00.0"},
      {59.99, "0:59.9"},
      {75.56, "1:15.5"},
      {3599.99, "59:59.9"},
      {3600, "1:00:00.0"},
      {3725.46, "1:02:05.4"},
      {360000, "100:00:00.0"},
      {-1, "\u2013"},
      {std::nan(""), "\u2013"},
      {std::numeric_limits<double>::infinity(), "\u2013"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(format_duration(c.seconds), c.text) << c.seconds;
}

// In the movie case "TITLE" and "title" become the same name once lower-cased, and the value of
// "title" is the one kept; the numeric tag "n" is dropped. The second sound and video streams
// change neither the size, the channel count nor the rows. Bit rates round to the nearest kb/s:
// 1411500 gives 1412 and 1411200 gives 1411. Values of the wrong type or below zero, such as a
// width of -5 or a height of "720", count as 0.
TEST(MediaProbeTest, FfprobeReports) {
  struct {
    std::string_view name;
    std::string_view report;
    // Filled by position: duration, width, height, has_video, has_audio, audio_channels, details,
    // tags. Reordering the members of MediaInfo would change what these cases mean.
    MediaInfo expected;
  } cases[] = {
      {"movie",
       R"({"format":{"format_long_name":"QuickTime / MOV","duration":"75.560000",
           "bit_rate":"1411500","tags":{"TITLE":"Upper","title":"lower","Artist":"A","n":3}},
           "streams":[{"codec_type":"video","codec_long_name":"H.264","width":1920,"height":1080},
                      {"codec_type":"audio","codec_name":"aac","sample_rate":"48000","channels":2},
                      {"codec_type":"audio","codec_name":"mp3","sample_rate":"44100","channels":1},
                      {"codec_type":"video","codec_name":"h264","width":640,"height":480}]})",
       {75.56,
        1920,
        1080,
        true,
        true,
        2,
        Details{{"Container", "QuickTime / MOV"},
                {"Duration", "1:15.5"},
                {"Bit rate", "1412 kb/s"},
                {"Video", "H.264, 1920\u00d71080"},
                {"Audio", "aac, 48000 Hz, 2 ch"}},
        {{"artist", "A"}, {"title", "lower"}}}},
      // A cover picture is not video.
      {"song with cover",
       R"({"format":{"duration":"3.5","bit_rate":"1411200"},
           "streams":[{"codec_type":"video","codec_name":"mjpeg","width":600,"height":600,
                       "disposition":{"attached_pic":1}},
                      {"codec_type":"audio","codec_name":"pcm_s16le"}]})",
       {3.5,
        0,
        0,
        false,
        true,
        0,
        Details{
            {"Duration", "0:03.5"}, {"Bit rate", "1411 kb/s"}, {"Audio", "pcm_s16le, ? Hz, 0 ch"}},
        {}}},
      // A cover first, then the real video; the Audio row keeps the stream order.
      {"cover then video",
       R"({"streams":[{"codec_type":"audio","codec_name":"opus","sample_rate":"48000",
                       "channels":2},
                      {"codec_type":"video","codec_name":"png","width":10,"height":10,
                       "disposition":{"attached_pic":1}},
                      {"codec_type":"video","width":-5,"height":"720"}]})",
       {0,
        0,
        0,
        true,
        true,
        2,
        Details{{"Audio", "opus, 48000 Hz, 2 ch"}, {"Video", "?, 0\u00d70"}},
        {}}},
      {"not available",
       R"({"format":{"duration":"N/A","bit_rate":"N/A","format_long_name":7},"streams":"x"})",
       {}},
      // Subtitles only: no error, just no streams of interest.
      {"subtitles",
       R"({"format":{"format_long_name":"SubRip subtitle"},
           "streams":[{"codec_type":"subtitle","codec_name":"subrip"},3,null]})",
       {0, 0, 0, false, false, 0, Details{{"Container", "SubRip subtitle"}}, {}}},
      {"not an object", "[1,2]", {}},
  };
  for (const auto& c : cases) {
    auto info = media_internal::media_info_from_ffprobe(c.report, "ffprobe");
    ASSERT_TRUE(info.has_value()) << c.name << ": " << error_text(info.error());
    EXPECT_EQ(*info, c.expected) << c.name;
  }
}

// A report cut off in the middle is an error, unlike valid JSON of an unexpected shape, which
// gives an empty MediaInfo. Only the start of the message is compared, as the rest is the reason
// for the failure.
TEST(MediaProbeTest, ReportThatIsNotJson) {
  auto info = media_internal::media_info_from_ffprobe("{\"format\": ", "ffprobe");
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(error_text(info.error()).starts_with("Couldn't read the report of ffprobe: "))
      << error_text(info.error());
}

// Lower-casing covers all of Unicode and looks at context: a capital sigma ending a word becomes
// "ς", while one at the start becomes "σ". "İ" turns into two code points, "i" and a combining
// dot. "Track" is left out because its value is a number.
TEST(MediaProbeTest, TagNamesLowerCased) {
  auto object =
      nlohmann::json::parse(R"({"ÄRTIST":"a","İ":"b","ΟΔΟΣ":"c","ΣΑ":"d","Track":4,"x":"y"})");
  auto entries = tag_entries(object);
  std::map<std::string, std::string> got(entries.begin(), entries.end());
  std::map<std::string, std::string> expected = {
      {"ärtist", "a"}, {"i\u0307", "b"}, {"οδος", "c"}, {"σα", "d"}, {"x", "y"}};
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(tag_entries(nlohmann::json::array()).empty());
}

// Durations are hours, minutes and seconds: "1:2:3.5" is 3600 + 120 + 3.5 = 3723.5, found after an
// earlier "N/A" is passed over. In the odd sizes, "1x1" has too few digits and "123456x7" fits on
// neither side, while "640x4800000" matches with its height cut at five digits, giving 48000.
TEST(MediaProbeTest, FfmpegSummaries) {
  struct {
    std::string_view name;
    std::string_view summary;
    double duration;
    uint32_t width, height;
    bool video, audio;
    // "mono" counts as 1, "stereo" as 2 and "3 channels" as 3; 0 means that the first sound
    // stream's line gives no count.
    uint32_t channels;
  } cases[] = {
      {"movie",
       "Input #0, mov,mp4, from 'a.mp4':\n  Duration: 00:01:02.50, start: 0.000000, bitrate: 1 "
       "kb/s\n"
       "  Stream #0:0: Video: h264 (High), yuv420p, 1920x1080, 25 fps\n",
       62.5, 1920, 1080, true, false, 0},
      {"cover only",
       "  Duration: 00:00:03.00\n  Stream #0:1: Video: mjpeg, yuvj420p, 600x600 (attached pic)\n",
       3, 0, 0, false, false, 0},
      {"sound and cover",
       "  Duration: N/A, then Duration: 1:2:3.5\n"
       "  Stream #0:0: Audio: mp3, 44100 Hz, stereo\n"
       "  Stream #0:1: Video: png, rgb24(pc), 123456x100, 90k tbr (attached pic)\n",
       3723.5, 0, 0, false, true, 2},
      // Sizes of two to five digits; the first fitting ", WxH" counts.
      {"odd sizes",
       "Stream #0:0: Video: rawvideo, 1x1, 123456x7, 640x4800000, x\nStream #0:1: Audio: aac\n", 0,
       640, 48000, true, true, 0},
      {"second video line", "Stream #0:0: Video: a, 320x240\nStream #0:1: Video: b, 640x480\n", 0,
       320, 240, true, false, 0},
      {"bad group", "Duration: 00:00:1.2.3\nStream #0:0: Audio: flac\n", 0, 0, 0, false, true, 0},
      {"nothing", "Invalid data found when processing input\n", 0, 0, 0, false, false, 0},
      // The first sound stream's layout gives the count; a layout like 5.1 does not spell it.
      {"mono then stereo",
       "Stream #0:0: Audio: pcm_s16le ([1][0][0][0] / 0x0001), 8000 Hz, mono, s16, 128 kb/s\n"
       "Stream #0:1: Audio: aac, 48000 Hz, stereo, fltp\n",
       0, 0, 0, false, true, 1},
      {"counted channels", "Stream #0:0: Audio: pcm_s16le, 44100 Hz, 3 channels, s16\n", 0, 0, 0,
       false, true, 3},
      {"named layout", "Stream #0:0: Audio: flac, 96000 Hz, 5.1, s32\n", 0, 0, 0, false, true, 0},
  };
  for (const auto& c : cases) {
    MediaInfo info = media_internal::media_info_from_ffmpeg_summary(c.summary);
    EXPECT_DOUBLE_EQ(info.duration, c.duration) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    EXPECT_EQ(info.has_video, c.video) << c.name;
    EXPECT_EQ(info.has_audio, c.audio) << c.name;
    EXPECT_EQ(info.audio_channels, c.channels) << c.name;
    // The Duration row is there even when no length was found, as "0:00.0", and the summary yields
    // no Video or Audio rows.
    EXPECT_EQ(info.details, (Details{{"Duration", format_duration(c.duration)}})) << c.name;
    EXPECT_TRUE(info.tags.empty()) << c.name;
  }
}

TEST(MediaProbeTest, ThroughFfprobe) {
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", R"({"streams":[{"codec_type":"audio","codec_name":"flac"}]})");
  auto context = stubs.context();
  // A relative name that looks like an option reaches ffprobe as an absolute path.
  auto info = probe_media("-song.flac", context);
  // Nothing here creates the file. The container check lets a missing file through, so the stub
  // still runs and its report is used.
  ASSERT_TRUE(info.has_value()) << error_text(info.error());
  EXPECT_TRUE(info->has_audio);
  auto expected = "-v error -print_format json -show_format -show_streams " + kInput + " " +
                  (std::filesystem::current_path() / "-song.flac").string();
  EXPECT_EQ(joined(stubs.args("ffprobe")), expected);
  EXPECT_TRUE(stubs.args("ffmpeg").empty());

  // A failed ffprobe never falls back to ffmpeg.
  stubs.set_stderr("ffprobe", "-song.flac: No such file or directory\n");
  // The exit status makes the run fail, and probe_media replaces any failure other than a
  // cancellation with its own sentence, so the program's stderr does not reach the user.
  stubs.set_exit("ffprobe", 1);
  info = probe_media("/music/-song.flac", context);
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(error_text(info.error()), "Couldn't read -song.flac as media.");
  EXPECT_TRUE(stubs.args("ffmpeg").empty());
}

TEST(MediaProbeTest, ThroughFfmpegWithoutFfprobe) {
  StubPrograms stubs(testing::kFullEncoders, /*with_ffprobe=*/false);
  testing::ScratchFolder empty;
  // With only an empty folder to search, an ffprobe installed on the machine cannot be picked up
  // in place of the one left out.
  FoldersPlatform nowhere({empty.path()});
  ScopedPlatform scope(nowhere);
  stubs.set_stderr("ffmpeg",
                   "Input #0\n  Duration: 00:01:02.50, start: 0.000000\n"
                   "  Stream #0:0: Video: h264 (High), yuv420p, 1920x1080, 25 fps\n"
                   "At least one output file must be specified\n");
  // Given no output file, ffmpeg exits with an error even after describing its input, so this
  // route must read stderr whatever the exit status.
  stubs.set_exit("ffmpeg", 1);
  auto info = probe_media("/videos/a.mp4", stubs.context());
  ASSERT_TRUE(info.has_value()) << error_text(info.error());
  EXPECT_EQ(joined(stubs.args("ffmpeg")), "-hide_banner " + kInput + " /videos/a.mp4");
  EXPECT_DOUBLE_EQ(info->duration, 62.5);
  EXPECT_EQ(info->width, 1920u);
  EXPECT_EQ(info->details, (Details{{"Duration", "1:02.5"}}));

  // A cover picture counts as neither video nor sound. On this route a summary with neither is a
  // failure, whereas an ffprobe report without such streams is accepted.
  stubs.set_stderr("ffmpeg", "  Stream #0:1: Video: mjpeg, yuvj420p, 600x600 (attached pic)\n");
  info = probe_media("/music/cover.mp3", stubs.context());
  ASSERT_FALSE(info.has_value());
  EXPECT_EQ(error_text(info.error()), "Couldn't read cover.mp3 as media.");
}

TEST(MediaProbeTest, NeitherProgram) {
  testing::ScratchFolder empty;
  FoldersPlatform nowhere({empty.path()});
  ScopedPlatform scope(nowhere);
  // The programs are looked for before the file is checked, so the answer is the missing ffmpeg
  // although nothing here creates "/a.mp4".
  auto info = probe_media("/a.mp4", standalone_context({}));
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(info.error().is_needs_ffmpeg());
}

TEST(MediaProbeTest, CancelledProbe) {
  StubPrograms stubs;
  std::stop_source source;
  source.request_stop();
  // The stop is requested before the probe starts. The error has to come back as a cancellation
  // and not be turned into "Couldn't read a.mp4 as media."
  auto info = probe_media("/a.mp4", stubs.context(source.get_token()));
  ASSERT_FALSE(info.has_value());
  EXPECT_TRUE(info.error().is_cancelled());
}

// ffprobe and ffmpeg would wait for good on a named pipe's writer: neither is ever handed one,
// nor a folder, and the answer is one sentence naming the file.
TEST(MediaProbeTest, OnlyRegularFilesAreHandedOver) {
  StubPrograms stubs;
  testing::ScratchFolder dir;
  ASSERT_EQ(::mkfifo((dir / "clip.mp4").c_str(), 0600), 0);
  dir.make_folder("folder.mp4");
  for (const char* name : {"clip.mp4", "folder.mp4"}) {
    SCOPED_TRACE(name);
    auto info = probe_media(dir / name, stubs.context());
    ASSERT_FALSE(info.has_value());
    const std::string message = error_text(info.error());
    // rfind with position 0 can match only at the start, so this tests a prefix. The reason after
    // the colon is left open.
    EXPECT_EQ(message.rfind(std::string("Couldn't read ") + name + ": ", 0), 0u) << message;
    EXPECT_EQ(message.back(), '.') << message;
    auto converted =
        convert_media(dir / name, dir / "out.mkv", Format::mp4, Format::mkv, stubs.context());
    ASSERT_FALSE(converted.has_value());
    // Converting must refuse the file with the very sentence the probe gave.
    EXPECT_EQ(error_text(converted.error()), message);
  }
  EXPECT_TRUE(stubs.args("ffprobe").empty());
  EXPECT_TRUE(stubs.args("ffmpeg").empty());
  EXPECT_FALSE(std::filesystem::exists(dir / "out.mkv"));
}

// A probe that waits on something for good (a named pipe a playlist lists, where it to get one)
// is stopped at its bound and ends as any probe that could not read the file, its child gone.
TEST(MediaProbeTest, AProbeThatNeverEndsIsStoppedAtItsBound) {
  testing::ScratchFolder dir;
  const std::filesystem::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::filesystem::path pid_file = dir / "pid";
  // exec keeps the shell's process id, so the id written to the file is that of the cat left
  // waiting. Opening a named pipe to read blocks until a writer opens it, and none ever does.
  const std::string waits_on_the_pipe =
      "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec cat '" + fifo.string() + "'\n";
  // One set of stubs for each route through probe_media: the first gets stuck in ffprobe, the
  // second, which has no ffprobe, in ffmpeg.
  StubPrograms ffprobe_road;
  ffprobe_road.scratch().write("ffprobe", waits_on_the_pipe, true);
  StubPrograms ffmpeg_road(testing::kFullEncoders, /*with_ffprobe=*/false);
  ffmpeg_road.scratch().write("ffmpeg", waits_on_the_pipe, true);
  testing::ScratchFolder empty;
  FoldersPlatform nowhere({empty.path()});
  ScopedPlatform scope(nowhere);

  const std::filesystem::path clip = dir.write("clip.mp4", testing::kMediaBytes);
  for (const StubPrograms* stubs : {&ffprobe_road, &ffmpeg_road}) {
    // Otherwise the second round could read the id left by the first and pass without its own
    // child having started.
    std::filesystem::remove(pid_file);
    // The routes reach the same sentence differently: with ffprobe any failure but a cancellation
    // becomes it, with ffmpeg only an error of kind Message, which is what the time limit gives.
    auto info = probe_media(clip, stubs->context(), std::chrono::milliseconds(200));
    ASSERT_FALSE(info.has_value());
    EXPECT_EQ(error_text(info.error()), "Couldn't read clip.mp4 as media.");
    pid_t child = 0;
    std::ifstream(pid_file) >> child;
    // The id stays 0 if the script never wrote its file. Going on would be wrong, as kill with 0
    // addresses the test's own process group.
    ASSERT_GT(child, 0);
    // Signal 0 sends nothing and only asks whether the process exists. A child that was killed but
    // not yet waited for still exists, so this also requires that it has been reaped.
    EXPECT_NE(::kill(child, 0), 0) << "the probe's child " << child << " is still there";
  }
}

}  // namespace
}  // namespace tovik
