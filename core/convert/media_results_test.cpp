// What the installed ffmpeg makes, end to end through the conversions and the tools, of small
// sources at the edges of what a movie or sound file holds: a side of one pixel, sound without a
// sample, streams a container cannot hold.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/convert/file_conversion.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/media/testing/real_clips.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using testing::RealClips;

// A lossless movie of `width` x `height` pixels, any side allowed, 5 frames.
fs::path tiny_movie(const RealClips& clips, const std::string& name, int width, int height) {
  return clips.make(
      name, {"-f", "lavfi", "-i", "testsrc=size=16x16:rate=5:duration=1", "-vf",
             fmt::format("scale={}:{}", width, height), "-pix_fmt", "yuv444p", "-c:v", "ffv1"});
}

std::string error_of(const Result<std::vector<fs::path>>& result) {
  return result ? "" : error_text(result.error());
}

fs::path only_output(const Result<ToolOutcome>& outcome) {
  EXPECT_TRUE(outcome) << error_text(outcome.error());
  if (!outcome || outcome->outputs.size() != 1) return {};
  return outcome->outputs.front();
}

// Sides rounded down to even for the encoders never reach 0: a side of 1 becomes 2, and a side
// that follows the other in proportion is at least 2.
TEST(MediaResultsTest, ASideOfOnePixelBecomesTwo) {
  RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const fs::path dot = tiny_movie(clips, "dot.mkv", 1, 1);
  const fs::path odd = tiny_movie(clips, "odd.mkv", 3, 5);
  const fs::path wide = tiny_movie(clips, "wide.mkv", 1000, 1);
  const fs::path tall = tiny_movie(clips, "tall.mkv", 1, 1000);
  const TaskContext context = standalone_context({});
  auto convert = [&](const fs::path& source, Format target) {
    auto made = convert_file(source, target, context);
    EXPECT_TRUE(made) << source.filename() << ": " << error_of(made);
    return made && made->size() == 1 ? made->front() : fs::path();
  };
  const struct {
    const char* what;
    std::function<fs::path()> make;
    int width, height;
  } cases[] = {
      {"1 x 1 to mp4", [&] { return convert(dot, Format::mp4); }, 2, 2},
      {"1 x 1 to webm", [&] { return convert(dot, Format::webm); }, 2, 2},
      {"1 x 1 to avi", [&] { return convert(dot, Format::avi); }, 2, 2},
      {"3 x 5 to mp4, rounded down", [&] { return convert(odd, Format::mp4); }, 2, 4},
      {"1000 x 1 to gif", [&] { return convert(wide, Format::gif); }, 720, 2},
      {"1 x 1 cropped whole",
       [&] {
         return only_output(execute_tool(
             ToolRequest{ToolRequest::CropVideo{.file = dot, .region = {0, 0, 1, 1}}}, context));
       },
       2, 2},
      {"1 x 1000 compressed to 720 high",
       [&] {
         return only_output(execute_tool(
             ToolRequest{ToolRequest::Compress{.files = {tall}, .max_height = 720}}, context));
       },
       2, 720},
      {"1 x 1 compressed",
       [&] {
         return only_output(
             execute_tool(ToolRequest{ToolRequest::Compress{.files = {dot}}}, context));
       },
       2, 2},
  };
  for (const auto& c : cases) {
    const fs::path out = c.make();
    if (out.empty()) {
      ADD_FAILURE() << c.what;
      continue;
    }
    EXPECT_EQ(clips.stream_value(out, "v", "width"), std::to_string(c.width)) << c.what;
    EXPECT_EQ(clips.stream_value(out, "v", "height"), std::to_string(c.height)) << c.what;
  }
}

}  // namespace
}  // namespace tovik
