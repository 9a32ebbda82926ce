#include "app/commands/task_commands.hpp"

#include <gtest/gtest.h>

namespace tovik {
namespace {

TEST(TaskCommandsTest, PreviewSizes) {
  static const struct {
    uint32_t w, h, max, want_w, want_h;
  } cases[] = {
      {4000, 3000, 1200, 1200, 900}, {800, 600, 1200, 800, 600}, {4000, 3000, 0, 1, 1},
      {3000, 10, 100, 100, 1},       {10, 3000, 100, 1, 100},    {1200, 1200, 1200, 1200, 1200},
  };
  for (const auto& c : cases) {
    PreviewSize s = preview_size(c.w, c.h, c.max);
    EXPECT_EQ(s.width, c.want_w) << c.w << "x" << c.h << " max " << c.max;
    EXPECT_EQ(s.height, c.want_h) << c.w << "x" << c.h << " max " << c.max;
  }
}

TEST(TaskCommandsTest, AreaAverageCountsEverySourcePixelOnce) {
  // A 4 x 2 gray picture into 2 x 1: each target pixel is the mean of its 2 x 2 block.
  auto picture = Picture::from_pixels(4, 2, PixelLayout::gray8, {0, 10, 100, 200, 20, 30, 50, 50});
  ASSERT_TRUE(picture);
  auto shrunk = shrink_by_area(*picture, 2, 1);
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(shrunk->layout(), PixelLayout::gray8);
  EXPECT_EQ(std::vector<uint8_t>(shrunk->pixels().begin(), shrunk->pixels().end()),
            (std::vector<uint8_t>{15, 100}));
}

TEST(TaskCommandsTest, PageIndexPastTheRenderersRangeIsRefusedBeforeRendering) {
  auto answer = render_page_picture("/nonexistent.pdf", uint64_t{1} << 31, 260);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Page 2147483649 is out of range.");
}

TEST(TaskCommandsTest, InspectOfAMissingMovieAndAFileWithoutFormat) {
  TaskContext context = standalone_context(OutputSettings{});
  auto info = inspect_file("/nonexistent/gone.mp4", context);
  EXPECT_EQ(info.dump(),
            R"({"path":"/nonexistent/gone.mp4","name":"gone.mp4","size":0,"format":"mp4",)"
            R"("family":"movie","width":null,"height":null,"duration":null,"pages":null,)"
            R"("details":[]})");
  auto caption = inspect_file("/nonexistent/a.srt", context);
  EXPECT_EQ(caption["family"], "caption");
  EXPECT_EQ(caption["format"], "srt");
  auto none = inspect_file("/nonexistent/README", context);
  EXPECT_TRUE(none["format"].is_null());
  EXPECT_TRUE(none["family"].is_null());
}

}  // namespace
}  // namespace tovik
