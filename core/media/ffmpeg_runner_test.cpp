#include "core/media/ffmpeg_runner.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/media/ffmpeg_output.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/media/testing/stub_programs.hpp"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using testing::FoldersPlatform;
using testing::joined;
using testing::kLeading;
using testing::ScratchFolder;
using testing::StubPrograms;

struct Progress {
  std::vector<double> seen;
  std::shared_ptr<const ProgressFn> fn =
      std::make_shared<const ProgressFn>([this](double x) { seen.push_back(x); });
};

TEST(FfmpegRunnerTest, ProgressLines) {
  struct {
    double duration;
    std::string_view line;
    std::vector<double> reported;
  } cases[] = {
      {10, "out_time_us=2500000", {0.25}}, {10, "out_time_us=  5000000  ", {0.5}},
      {10, "out_time_us=-300", {0.0}},     {10, "out_time_us=99000000", {1.0}},
      {10, "out_time_us=N/A", {}},         {10, "out_time_us=", {}},
      {10, "out_time_ms=2500000", {}},     {10, "progress=continue", {}},
      {10, " out_time_us=2500000", {}},    {0, "out_time_us=2500000", {}},
      {-4, "out_time_us=2500000", {}},     {std::nan(""), "out_time_us=2500000", {}},
  };
  for (const auto& c : cases) {
    Progress p;
    auto handler = progress_from_line(TaskContext(nullptr, {}, p.fn), c.duration);
    handler(c.line);
    EXPECT_EQ(p.seen, c.reported) << c.duration << " " << c.line;
  }
}

TEST(FfmpegRunnerTest, LeadingArgumentsEncodersAndProgress) {
  StubPrograms stubs({"mpeg4", "aac"});  // no libx264 here
  stubs.set_stdout("ffmpeg",
                   "frame=1\nout_time_us=1000000\nprogress=continue\nout_time_us=3000000\n"
                   "out_time_us=4000000\r\nprogress=end\n");
  Progress p;
  auto result = run_ffmpeg({"-i", "/in.mov", "-c:v", "libx264", "-preset", "medium", "/out.mp4"},
                           stubs.context({}, p.fn), 4.0);
  ASSERT_TRUE(result.has_value()) << error_text(result.error());
  EXPECT_EQ(joined(stubs.args("ffmpeg")),
            kLeading + " -i /in.mov -c:v mpeg4 -q:v 3 -preset medium /out.mp4");
  EXPECT_THAT(p.seen, ElementsAre(0.25, 0.75, 1.0, 1.0));
}

TEST(FfmpegRunnerTest, TheEncodersAreListedOnlyAfterAFailedRunAndThenKept) {
  StubPrograms stubs({"mpeg4", "aac"});
  ASSERT_TRUE(run_ffmpeg({"-i", "/in.mov", "-c:a", "aac", "/out.m4a"}, stubs.context(), 0));
  EXPECT_EQ(stubs.listings(), 0u) << "a run that works needs no listing";
  EXPECT_EQ(stubs.ffmpeg_runs(), 1u);
  // Refused for the missing libx264, listed, and run again with its stand-in.
  ASSERT_TRUE(run_ffmpeg({"-i", "/in.mov", "-c:v", "libx264", "/out.mp4"}, stubs.context(), 0));
  EXPECT_EQ(stubs.listings(), 1u);
  EXPECT_EQ(stubs.ffmpeg_runs(), 3u);
  EXPECT_EQ(joined(stubs.args("ffmpeg")), kLeading + " -i /in.mov -c:v mpeg4 -q:v 3 /out.mp4");
  // Known now: the stand-in is put in before the run, and nothing is listed again.
  ASSERT_TRUE(run_ffmpeg({"-i", "/b.mov", "-c:v", "libx264", "/b.mp4"}, stubs.context(), 0));
  EXPECT_EQ(stubs.listings(), 1u);
  EXPECT_EQ(stubs.ffmpeg_runs(), 4u);
  EXPECT_EQ(joined(stubs.args("ffmpeg")), kLeading + " -i /b.mov -c:v mpeg4 -q:v 3 /b.mp4");
}

// Only ffmpeg's refusal of an encoder the command names is worth a listing; any other failure is
// the answer, after one run.
TEST(FfmpegRunnerTest, OtherFailuresListNothing) {
  const std::string_view failures[] = {
      "Conversion failed!\n",
      "Unknown encoder 'libx264'; see ffmpeg -h\n",
      "Unknown encoder 'libfdk_aac'\n",  // not one this command names
      "Unknown encoder 'libx264'\nConversion failed!\n",
  };
  for (std::string_view failure : failures) {
    StubPrograms stubs;
    stubs.set_stderr("ffmpeg", failure);
    stubs.set_exit("ffmpeg", 1);
    EXPECT_FALSE(run_ffmpeg({"-i", "/in.mov", "-c:v", "libx264", "/out.mp4"}, stubs.context(), 0));
    EXPECT_EQ(stubs.listings(), 0u) << failure;
    EXPECT_EQ(stubs.ffmpeg_runs(), 1u) << failure;
  }
}

// The refused run and the one after it write to the same reserved temporary file: what appears
// is the second run's output alone, and a refusal that nothing stands in for leaves nothing.
TEST(FfmpegRunnerTest, RetryAfterAMissingEncoderLeavesOnlyItsOutput) {
  ScratchFolder out;
  auto entries = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(out.path()))
      names.push_back(e.path().filename().string());
    return names;
  };
  StubPrograms stubs({"mpeg4", "aac"});
  stubs.write_output();
  auto made = run_ffmpeg_into({"-i", "/in.mov", "-c:v", "libx264"}, out.path() / "clip.mp4",
                              stubs.context(), 0, "/in.mov");
  ASSERT_TRUE(made.has_value()) << error_text(made.error());
  EXPECT_EQ(stubs.ffmpeg_runs(), 2u);
  EXPECT_THAT(entries(), ElementsAre("clip.mp4"));

  StubPrograms lacking({"aac"});
  lacking.write_output();
  auto refused = run_ffmpeg_into({"-i", "/in.mov", "-c:v", "libx264"}, out.path() / "other.mp4",
                                 lacking.context(), 0, "/in.mov");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(error_text(refused.error()), "FFmpeg: Unknown encoder 'libx264'");
  EXPECT_EQ(lacking.listings(), 1u);
  EXPECT_EQ(lacking.ffmpeg_runs(), 1u) << "nothing stands in, so nothing runs again";
  EXPECT_THAT(entries(), ElementsAre("clip.mp4"));
}

// ffmpeg ends well with an output that holds nothing; its last progress report tells, and such
// an output is a failure that publishes nothing. Reports that do not say, or are not the last,
// publish the output. Sound that ends at or before 0 may still hold samples (a start offset moves
// its times back): ffprobe reads it back and its count of decoded frames decides, or, with no
// ffprobe, only a reach of exactly 0 is empty.
TEST(FfmpegRunnerTest, AnOutputReportedEmptyIsAFailure) {
  struct {
    std::string source;
    std::string report;
    std::optional<std::string> frames_read;  // ffprobe's count; nothing: no ffprobe
    std::string error;                       // empty: published
  } cases[] = {
      {"/in/song.wav", "out_time_us=0\nprogress=end\n", "", "song.wav has no audio track."},
      {"/in/song.wav", "out_time_us=0\nprogress=end\n", "N/A\n", "song.wav has no audio track."},
      {"/in/song.wav", "out_time_us=-12500\nprogress=end\n", "0\n", "song.wav has no audio track."},
      {"/in/song.wav", "out_time_us=-12500\nprogress=end\n", "1\n", ""},
      {"/in/song.wav", "out_time_us=0\nprogress=end\n", "3\n", ""},
      {"/in/song.wav", "out_time_us=-12500\nprogress=end\n", std::nullopt, ""},
      {"/in/song.wav", "out_time_us=0\nprogress=end\n", std::nullopt,
       "song.wav has no audio track."},
      {"/in/clip.mkv", "frame=0\nout_time_us=0\nprogress=end\n", "1\n",
       "clip.mkv has no video track."},
      // A picture drawn from a sound without a sample.
      {"/in/song.wav", "frame=0\nout_time_us=0\nprogress=end\n", "1\n",
       "song.wav has no audio track."},
      {"/in/clip.mkv", "frame=1\nout_time_us=0\nprogress=end\n", "", ""},
      {"/in/song.wav", "out_time_us=0\nprogress=continue\nout_time_us=454\nprogress=end\n", "", ""},
      {"/in/song.wav", "out_time_us=N/A\nprogress=end\n", "", ""},
      {"/in/song.wav", "out_time_us=0\nprogress=continue\n", "", ""},
      {"/in/song.wav", "", "", ""},
  };
  // Only the stand-ins are found.
  ScratchFolder empty;
  FoldersPlatform nowhere({empty.path()});
  ScopedPlatform scope(nowhere);
  for (const auto& c : cases) {
    ScratchFolder out;
    StubPrograms stubs(testing::kFullEncoders, c.frames_read.has_value());
    stubs.write_output();
    stubs.set_stdout("ffmpeg", c.report);
    if (c.frames_read) stubs.set_stdout("ffprobe", *c.frames_read);
    auto made =
        run_ffmpeg_into({"-i", c.source}, out.path() / "out.mp3", stubs.context(), 0, c.source);
    const std::string what = c.report + c.frames_read.value_or("(no ffprobe)");
    const std::vector<std::string> read_back = stubs.args("ffprobe");
    if (!read_back.empty()) {
      // The file ffmpeg wrote, and nothing else, by the path ffmpeg was given it.
      EXPECT_EQ(read_back.back(), stubs.ffmpeg_output()) << what;
    }
    if (c.error.empty()) {
      EXPECT_TRUE(made.has_value()) << what << error_text(made.error());
      continue;
    }
    ASSERT_FALSE(made.has_value()) << what;
    EXPECT_EQ(error_text(made.error()), c.error) << what;
    EXPECT_TRUE(std::filesystem::is_empty(out.path())) << what;
  }
}

// Progress from the length ffmpeg states for its first input, and messages made of the lines
// that "-loglevel error" shows, the rest of a message spanning lines among them.
TEST(FfmpegRunnerTest, InputLengthFromTheLogAndMessagesAsAtTheErrorLevel) {
  const std::string four = "[info]   Duration: 00:00:04.00, start: 0.000000, bitrate: 1411 kb/s\n";
  struct {
    std::string stderr_text;
    int exit;
    std::vector<double> progress;
    std::string error;  // empty: it works
  } cases[] = {
      {"[info] Input #0, wav, from 'in.wav':\n" + four + "[info]   Stream #0:0: Audio\n",
       0,
       {0.25, 1.0},
       ""},
      {"[info]   Duration: N/A, bitrate: N/A\n", 0, {1.0}, ""},
      // A second input's length is not the first's.
      {four + "[info]   Duration: 00:00:10.00, start: 0.000000\n", 0, {0.25, 1.0}, ""},
      {four + "[mp3 @ 0x5581] [error] Invalid data found\n[info] size=0kB time=00:00:00.00\n",
       1,
       {},
       "FFmpeg: [mp3 @ 0x5581] Invalid data found"},
      {"[fatal] first line\nsecond line of it\n[warning] not this\n",
       1,
       {},
       "FFmpeg: second line of it"},
      {four + "[info] video:0kB audio:938kB\n", 1, {}, "FFmpeg stopped (exit code: 1)."},
  };
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stdout("ffmpeg", "out_time_us=1000000\n");
    stubs.set_stderr("ffmpeg", c.stderr_text);
    stubs.set_exit("ffmpeg", c.exit);
    Progress p;
    auto result = run_ffmpeg({"-i", "/in.wav", "/out.mp3"}, stubs.context({}, p.fn), kInputLength);
    ASSERT_EQ(stubs.args("ffmpeg").at(3), "level+info");
    if (c.error.empty()) {
      ASSERT_TRUE(result.has_value()) << c.stderr_text << error_text(result.error());
      EXPECT_EQ(p.seen, c.progress) << c.stderr_text;
    } else {
      ASSERT_FALSE(result.has_value()) << c.stderr_text;
      EXPECT_EQ(error_text(result.error()), c.error);
    }
  }
  // ffmpeg's refusal of a missing encoder is known by its words with the level tag too.
  StubPrograms stubs({"mp3_mf"});
  ASSERT_TRUE(run_ffmpeg({"-i", "/in.wav", "-c:a", "libmp3lame", "/out.mp3"}, stubs.context(),
                         kInputLength));
  EXPECT_EQ(stubs.listings(), 1u);
  EXPECT_EQ(stubs.ffmpeg_runs(), 2u);
}

// A checked run stands in for a probe, so what ffmpeg describes must be what the probe finds.
TEST(FfmpegRunnerTest, TheDescribedInputIsWhatTheProbeFinds) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  const std::vector<std::string> picture = {"-f", "lavfi", "-i",
                                            "testsrc=size=64x48:rate=10:duration=1"};
  const std::vector<std::string> tone = {"-f", "lavfi", "-i", "sine=duration=1"};
  auto both = picture;
  both.insert(both.end(), tone.begin(), tone.end());
  const std::filesystem::path cover =
      clips.make("cover.png", {picture[0], picture[1], picture[2], picture[3], "-frames:v", "1"});
  auto song = tone;
  song.insert(song.end(), {"-i", cover.string(), "-map", "0:a", "-map", "1:v", "-c:v", "png",
                           "-disposition:v", "attached_pic"});
  const std::filesystem::path files[] = {
      clips.movie("movie.mkv", 1),  clips.make("silent.mp4", picture), clips.make("tone.m4a", tone),
      clips.make("song.mp3", song), clips.make("both.webm", both),
  };
  for (const auto& file : files) {
    std::optional<DescribedInput> described;
    auto run = run_ffmpeg_checked({"-i", file.string(), "-f", "null", "-"}, standalone_context({}),
                                  [&](const DescribedInput& found) {
                                    described = found;
                                    return false;
                                  });
    ASSERT_TRUE(run.has_value()) << file << ": " << error_text(run.error());
    EXPECT_FALSE(*run) << file;
    ASSERT_TRUE(described) << file;
    const MediaInfo probed = testing::RealClips::probe(file);
    EXPECT_EQ(described->has_video, probed.has_video) << file;
    EXPECT_EQ(described->has_audio, probed.has_audio) << file;
  }
}

// The check is asked before ffmpeg converts anything: a source without end is stopped by a no
// (or this test never ends), and goes through, its length reported, after a yes.
TEST(FfmpegRunnerTest, ACheckedRunStopsAtANoAndGoesOnAfterAYes) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  int asked = 0;
  auto no = [&](const DescribedInput& found) {
    ++asked;
    return !found.has_audio;
  };
  // Ten hours of tone, which the stop cuts at its description: should the stop fail, the run still
  // ends, and as a run that went through.
  auto stopped = run_ffmpeg_checked({"-f", "lavfi", "-i", "sine=duration=36000", "-f", "null", "-"},
                                    standalone_context({}), no);
  ASSERT_TRUE(stopped.has_value()) << error_text(stopped.error());
  EXPECT_FALSE(*stopped);

  Progress p;
  TaskContext context(nullptr, {}, p.fn);
  auto through = run_ffmpeg_checked({"-i", clips.tone("tone.wav", 2).string(), "-f", "null", "-"},
                                    context, [&](const DescribedInput& found) {
                                      ++asked;
                                      return found.has_audio && !found.has_video;
                                    });
  ASSERT_TRUE(through.has_value()) << error_text(through.error());
  EXPECT_TRUE(*through);
  EXPECT_EQ(asked, 2);
  ASSERT_FALSE(p.seen.empty());
  EXPECT_EQ(p.seen.back(), 1.0);
}

TEST(FfmpegRunnerTest, UnknownLengthStillEndsAtOne) {
  StubPrograms stubs;
  stubs.set_stdout("ffmpeg", "out_time_us=1000000\n");
  Progress p;
  ASSERT_TRUE(run_ffmpeg({"/out.wav"}, stubs.context({}, p.fn), 0).has_value());
  EXPECT_THAT(p.seen, ElementsAre(1.0));
}

TEST(FfmpegRunnerTest, FailuresNameFfmpeg) {
  struct {
    std::string stderr_text;
    int exit;
    std::string error;
  } cases[] = {
      // Only the program's own name changes, never ffmpeg's words or a path.
      {"Unknown encoder 'x'; see ffmpeg -h\n", 1, "FFmpeg: Unknown encoder 'x'; see ffmpeg -h"},
      {"/home/me/ffmpeg-clips/out.mp4: Permission denied\n", 1,
       "FFmpeg: /home/me/ffmpeg-clips/out.mp4: Permission denied"},
      {"", 1, "FFmpeg stopped (exit code: 1)."},
      {"\n  \n", 69, "FFmpeg stopped (exit code: 69)."},
      // A failure summed up on its last lines is told by the line that said why, without the
      // address of the part that said it.
      {"[wav @ 0x55610f133d80] WAVE files have exactly one stream\n"
       "Could not write header for output file #0 (incorrect codec parameters ?): Invalid "
       "argument\nError initializing output stream 0:1 -- \n",
       1, "FFmpeg: WAVE files have exactly one stream"},
      {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x5557d906b740] stream 0, offset 0x4dd: partial file\n"
       "[ipod @ 0x55c3e17f4f40] Tag text incompatible with output codec id '98314' "
       "([0][0][0][0])\nCould not write header for output file #0 (incorrect codec parameters "
       "?): Invalid data found when processing input\nError initializing output stream 0:1 -- \n",
       1, "FFmpeg: Tag text incompatible with output codec id '98314' ([0][0][0][0])"},
      {"[libx264 @ 0x55d65e2cb900] width not divisible by 2 (1x1)\nError initializing output "
       "stream 0:0 -- Error while opening encoder for output stream #0:0 - maybe incorrect "
       "parameters such as bit_rate, rate, width or height\n",
       1, "FFmpeg: width not divisible by 2 (1x1)"},
      // With no reason told, the summary is all there is.
      {"Error initializing output stream 0:0 -- \n", 1,
       "FFmpeg: Error initializing output stream 0:0 --"},
  };
  for (const auto& c : cases) {
    StubPrograms stubs;
    stubs.set_stderr("ffmpeg", c.stderr_text);
    stubs.set_exit("ffmpeg", c.exit);
    Progress p;
    auto result = run_ffmpeg({"/out.mp4"}, stubs.context({}, p.fn), 1);
    ASSERT_FALSE(result.has_value()) << c.error;
    EXPECT_EQ(error_text(result.error()), c.error);
    EXPECT_TRUE(p.seen.empty());
  }
}

TEST(FfmpegRunnerTest, CouldNotStartStaysAsItIs) {
  testing::ScratchFolder dir;
  dir.write("ffmpeg", "#!/nonexistent/interpreter\n", true);
  OutputSettings settings;
  settings.ffmpeg_path = dir.path();
  auto result = run_ffmpeg({"/out.mp4"}, standalone_context(settings), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(error_text(result.error()), "Couldn't start ffmpeg: No such file or directory");
}

TEST(FfmpegRunnerTest, MissingFfmpegStartsNothing) {
  testing::ScratchFolder empty;
  FoldersPlatform nowhere({empty.path()});
  ScopedPlatform scope(nowhere);
  OutputSettings settings;
  settings.ffmpeg_path = empty.path() / "not-here";
  auto result = run_ffmpeg({"/out.mp4"}, standalone_context(settings), 1);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_needs_ffmpeg());
  EXPECT_EQ(error_text(result.error()),
            "This needs FFmpeg. Install it (for example `brew install ffmpeg`) or set its path in "
            "Settings.");
}

}  // namespace
}  // namespace tovik
