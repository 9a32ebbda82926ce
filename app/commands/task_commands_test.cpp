#include "app/commands/task_commands.hpp"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "core/media/real_clips.hpp"
#include "core/picture/open_picture.hpp"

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

TEST(TaskCommandsTest, AreaAverageOfUnevenBlocksMatchesTheMeanOfEachBlock) {
  // 7 x 5 into 3 x 2: blocks of 3, 2, 2 columns and 3, 2 rows, in 8-bit and 16-bit layouts.
  std::vector<uint8_t> bytes(7 * 5);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>((i * 37) % 251);
  auto picture = Picture::from_pixels(7, 5, PixelLayout::gray8, bytes);
  ASSERT_TRUE(picture);
  auto wide = convert_layout(*picture, PixelLayout::gray16);
  ASSERT_TRUE(wide);
  auto shrunk = shrink_by_area(*picture, 3, 2);
  auto shrunk16 = shrink_by_area(*wide, 3, 2);
  ASSERT_TRUE(shrunk && shrunk16);
  const uint32_t xs[] = {0, 3, 5, 7}, ys[] = {0, 3, 5};
  for (uint32_t ty = 0; ty < 2; ++ty) {
    for (uint32_t tx = 0; tx < 3; ++tx) {
      double sum = 0;
      for (uint32_t y = ys[ty]; y < ys[ty + 1]; ++y) {
        for (uint32_t x = xs[tx]; x < xs[tx + 1]; ++x)
          sum += bytes[y * 7 + x];
      }
      const double mean = sum / ((xs[tx + 1] - xs[tx]) * (ys[ty + 1] - ys[ty]));
      EXPECT_EQ(shrunk->row(ty)[tx], static_cast<uint8_t>(std::lround(mean))) << tx << "," << ty;
      EXPECT_EQ(load_u16(shrunk16->row(ty).data() + 2 * tx), std::lround(mean * 257))
          << tx << "," << ty;
    }
  }
}

// The picture of a PNG data URL.
Picture picture_of(const std::string& url) {
  const std::string prefix = "data:image/png;base64,";
  EXPECT_EQ(url.rfind(prefix, 0), 0u);
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  for (char c : url.substr(prefix.size())) {
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const char* at = c == '=' ? nullptr : std::strchr(alphabet, c);
    if (at == nullptr) break;
    bits = (bits << 6) | static_cast<uint32_t>(at - alphabet);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
    }
  }
  auto picture = decode_picture_bytes(bytes);
  EXPECT_TRUE(picture);
  return picture ? std::move(*picture) : *Picture::blank(1, 1, PixelLayout::rgb8);
}

TEST(TaskCommandsTest, VideoStillsAtTheirWidthNeverEnlargedAndLeaveNoFolder) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto movie = clips.movie("m.mp4", 1);
  static const struct {
    double at;
    uint32_t width, want_w, want_h;
  } cases[] = {{0.5, 80, 80, 60}, {-3, 1000, 160, 120}};
  for (const auto& c : cases) {
    auto url = frame_data_url(movie, c.at, c.width, standalone_context(OutputSettings{}));
    ASSERT_TRUE(url) << error_text(url.error());
    Picture still = picture_of(*url);
    EXPECT_EQ(still.width(), c.want_w) << c.at;
    EXPECT_EQ(still.height(), c.want_h) << c.at;
  }
  auto failed = frame_data_url(clips / "none.mp4", 0, 100, standalone_context(OutputSettings{}));
  EXPECT_FALSE(failed);
  // Each still's private folder goes with its call, whether ffmpeg succeeded or not.
  for (const auto& entry :
       std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
    EXPECT_FALSE(entry.path().filename().native().starts_with(".tmp") &&
                 std::filesystem::exists(entry.path() / "still.png"))
        << entry.path();
  }
}

TEST(TaskCommandsTest, InspectReadsPictureSizesByTheExtensionsCodec) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto png =
      clips.make("p.png", {"-f", "lavfi", "-i", "color=red:s=40x30", "-frames:v", "1"});
  const auto context = standalone_context(OutputSettings{});
  auto info = inspect_file(png, context);
  EXPECT_EQ(info["width"], 40);
  EXPECT_EQ(info["height"], 30);
  EXPECT_EQ(info["size"], std::filesystem::file_size(png));
  std::filesystem::copy_file(png, clips / "p.jpg");
  auto mislabelled = inspect_file(clips / "p.jpg", context);
  EXPECT_EQ(mislabelled["format"], "jpg");
  EXPECT_TRUE(mislabelled["width"].is_null());
  EXPECT_TRUE(mislabelled["height"].is_null());
  auto sound = inspect_file(clips.tone("t.wav", 0.5), context);
  EXPECT_TRUE(sound["width"].is_null());
  EXPECT_GT(sound["duration"].get<double>(), 0.4);
  EXPECT_FALSE(sound["details"].empty());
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
  auto heic = inspect_file("/nonexistent/a.HEIC", context);
  EXPECT_EQ(heic["format"], "heic");
  EXPECT_TRUE(heic["width"].is_null());
  auto none = inspect_file("/nonexistent/README", context);
  EXPECT_TRUE(none["format"].is_null());
  EXPECT_TRUE(none["family"].is_null());
}

}  // namespace
}  // namespace tovik
