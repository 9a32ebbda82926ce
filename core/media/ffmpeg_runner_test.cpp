#include "core/media/ffmpeg_runner.hpp"

#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/media/stub_programs.hpp"

namespace tovik {
namespace {

using ::testing::ElementsAre;
using testing::FoldersPlatform;
using testing::joined;
using testing::kLeading;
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
  ASSERT_TRUE(run_ffmpeg({"-i", "/in.mov", "-c:v", "libx264", "/out.mp4"}, stubs.context(), 0));
  EXPECT_EQ(stubs.listings(), 1u);
  EXPECT_EQ(joined(stubs.args("ffmpeg")), kLeading + " -i /in.mov -c:v mpeg4 -q:v 3 /out.mp4");
  // Known now: the stand-in is put in before the run, and nothing is listed again.
  ASSERT_TRUE(run_ffmpeg({"-i", "/b.mov", "-c:v", "libx264", "/b.mp4"}, stubs.context(), 0));
  EXPECT_EQ(stubs.listings(), 1u);
  EXPECT_EQ(joined(stubs.args("ffmpeg")), kLeading + " -i /b.mov -c:v mpeg4 -q:v 3 /b.mp4");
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
