#include "app/commands/task_commands.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/convert/file_conversion.hpp"
#include "core/convert/tool_runner.hpp"
#include "core/media/testing/real_clips.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/picture_conversion.hpp"
#include "core/picture/save_picture.hpp"
#include "core/testing/child_run.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

// What the interface receives for the file.
nlohmann::ordered_json inspect_json(const std::filesystem::path& path, const TaskContext& context) {
  return file_info_json(inspect_file(path, context));
}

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
  // 7 x 5 into 3 x 2: each pixel goes where its centre falls, so blocks of 2, 3, 2 columns and
  // 2, 3 rows, in 8-bit and 16-bit layouts.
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
  const uint32_t xs[] = {0, 2, 5, 7}, ys[] = {0, 2, 5};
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

// The picture of a data URL of either type.
Picture picture_of_url(const std::string& url) {
  const size_t comma = url.find(',');
  EXPECT_NE(comma, std::string::npos);
  std::string text = url.substr(comma + 1);
  std::vector<uint8_t> bytes;
  uint32_t bits = 0;
  int count = 0;
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : text) {
    const size_t at = alphabet.find(c);
    if (at == std::string_view::npos) break;
    bits = (bits << 6) | static_cast<uint32_t>(at);
    if ((count += 6) >= 8) {
      count -= 8;
      bytes.push_back(static_cast<uint8_t>((bits >> count) & 0xFF));
    }
  }
  auto picture = decode_picture_bytes(bytes);
  EXPECT_TRUE(picture);
  return picture ? std::move(*picture) : *Picture::blank(1, 1, PixelLayout::rgb8);
}

// The picture of a PNG data URL.
Picture picture_of(const std::string& url) {
  EXPECT_EQ(url.rfind("data:image/png;base64,", 0), 0u);
  return picture_of_url(url);
}

TEST(TaskCommandsTest, VideoStillsAtTheirWidthNeverEnlargedAndLeaveNoFolder) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto movie = clips.movie("m.mp4", 1);
  // The stills' private folders go into a temporary folder of this test's own, where no other
  // test's can be mistaken for one left behind.
  testing::ScratchFolder temporary;
  const char* const old_tmpdir = std::getenv("TMPDIR");
  const std::string restored = old_tmpdir ? old_tmpdir : "";
  ::setenv("TMPDIR", temporary.path().c_str(), 1);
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
  // A strip's short side follows the width in proportion, but never down to 0.
  const auto strip =
      clips.make("strip.mkv", {"-f", "lavfi", "-i", "testsrc=size=16x16:duration=1", "-vf",
                               "scale=1000:1", "-pix_fmt", "yuv444p", "-c:v", "ffv1"});
  auto strip_url = frame_data_url(strip, 0, 100, standalone_context(OutputSettings{}));
  ASSERT_TRUE(strip_url) << error_text(strip_url.error());
  Picture strip_still = picture_of(*strip_url);
  EXPECT_EQ(strip_still.width(), 100u);
  EXPECT_EQ(strip_still.height(), 2u);
  auto failed = frame_data_url(clips / "none.mp4", 0, 100, standalone_context(OutputSettings{}));
  EXPECT_FALSE(failed);
  // Past the last frame ffmpeg succeeds without a still: a failure, never an empty picture.
  auto past_end = frame_data_url(movie, 50, 100, standalone_context(OutputSettings{}));
  ASSERT_FALSE(past_end);
  EXPECT_EQ(error_text(past_end.error()), "The movie has no frame at this time.");
  // Each still's private folder goes with its call, whether ffmpeg succeeded or not.
  for (const auto& entry : std::filesystem::directory_iterator(temporary.path())) {
    EXPECT_FALSE(entry.path().filename().native().starts_with(".tmp") &&
                 std::filesystem::exists(entry.path() / "still.png"))
        << entry.path();
  }
  if (old_tmpdir) {
    ::setenv("TMPDIR", restored.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

TEST(TaskCommandsTest, InspectReadsPictureSizesByTheExtensionsCodec) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  const auto png =
      clips.make("p.png", {"-f", "lavfi", "-i", "color=red:s=40x30", "-frames:v", "1"});
  const auto context = standalone_context(OutputSettings{});
  auto info = inspect_json(png, context);
  EXPECT_EQ(info["width"], 40);
  EXPECT_EQ(info["height"], 30);
  EXPECT_EQ(info["size"], std::filesystem::file_size(png));
  std::filesystem::copy_file(png, clips / "p.jpg");
  auto mislabelled = inspect_json(clips / "p.jpg", context);
  EXPECT_EQ(mislabelled["format"], "jpg");
  EXPECT_TRUE(mislabelled["width"].is_null());
  EXPECT_TRUE(mislabelled["height"].is_null());
  auto sound = inspect_json(clips.tone("t.wav", 0.5), context);
  EXPECT_TRUE(sound["width"].is_null());
  EXPECT_GT(sound["duration"].get<double>(), 0.4);
  EXPECT_FALSE(sound["details"].empty());
}

// A JPEG's preview is decoded at a reduced scale; it stays within a small tolerance of the
// area average of the whole decoded picture, at the same size.
TEST(TaskCommandsTest, ReducedJpegPreviewStaysCloseToTheFullDecoding) {
  testing::ScratchFolder dir;
  auto picture = Picture::blank(1203, 901, PixelLayout::rgb8);
  ASSERT_TRUE(picture);
  // Waves in each channel, as slow as a photograph's shading: a wrong scale, a grid shifted by
  // a preview pixel or swapped channels move them by far more than the tolerance.
  for (uint32_t y = 0; y < 901; ++y) {
    uint8_t* row = picture->row(y).data();
    for (uint32_t x = 0; x < 1203; ++x) {
      row[3 * x] = static_cast<uint8_t>(127.5 + 120 * std::sin(x / 47.0));
      row[3 * x + 1] = static_cast<uint8_t>(127.5 + 120 * std::sin(y / 41.0 + x / 97.0));
      row[3 * x + 2] = static_cast<uint8_t>(x * 255 / 1202);
    }
  }
  const auto path = dir / "photo.jpg";
  ASSERT_TRUE(save_picture(*picture, path, Format::jpg, {}));
  auto full = decode_picture(path);
  ASSERT_TRUE(full);
  for (uint32_t max : {300u, 150u, 1000u}) {
    SCOPED_TRACE(max);
    auto url = preview_picture(path, max);
    ASSERT_TRUE(url) << error_text(url.error());
    ASSERT_EQ(url->rfind("data:image/jpeg;base64,", 0), 0u);
    const Picture shown = picture_of_url(*url);
    const PreviewSize size = preview_size(1203, 901, max);
    auto shrunk = shrink_by_area(*full, size.width, size.height);
    ASSERT_TRUE(shrunk);
    // Through the same encoding, so that only the decoding differs.
    auto want_url = picture_data_url(*shrunk);
    ASSERT_TRUE(want_url) << error_text(want_url.error());
    const Picture want = picture_of_url(*want_url);
    ASSERT_EQ(shown.width(), size.width);
    ASSERT_EQ(shown.height(), size.height);
    double total = 0;
    for (uint32_t y = 0; y < size.height; ++y) {
      for (size_t i = 0; i < size_t{size.width} * 3; ++i)
        total += std::abs(int(shown.row(y)[i]) - int(want.row(y)[i]));
    }
    // About one percent of the range: the scaled decoding smooths a little more than the
    // whole picture's average, while a preview pixel of shift would cost over ten.
    EXPECT_LT(total / (double(size.width) * size.height * 3), 3.0);
  }
}

// Sizes come from the header: a picture whose pixels are cut short, which no decoding could
// finish, still answers its size.
TEST(TaskCommandsTest, InspectReadsTheSizeOfAPictureCutShort) {
  testing::ScratchFolder dir;
  auto picture = Picture::blank(300, 200, PixelLayout::rgb8);
  ASSERT_TRUE(picture);
  for (size_t i = 0; i < picture->pixels().size(); ++i)
    picture->pixels()[i] = static_cast<uint8_t>(i * 7919 >> 3);
  for (const char* name : {"cut.png", "cut.jpg"}) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    ASSERT_TRUE(save_picture(*picture, path, *format_of_path(path), {}));
    const auto half = std::filesystem::file_size(path) / 2;
    std::filesystem::resize_file(path, half);
    ASSERT_FALSE(decode_picture(path));
    auto info = inspect_json(path, standalone_context(OutputSettings{}));
    EXPECT_EQ(info["width"], 300);
    EXPECT_EQ(info["height"], 200);
    EXPECT_EQ(info["size"], half);
  }
}

// A picture of a few bytes whose header states gigabytes: the preview a tool's panel asks for as
// it opens the file is refused with the decoding bound's sentence, and inspecting it gives the
// stated size, each without a buffer of that size (measured in a child of its own).
TEST(TaskCommandsTest, PreviewAndInspectOfAHeaderStatingGigabytes) {
  testing::ScratchFolder dir;
  // 67 bytes: the signature, an IHDR of 2147483647 x 1 RGBA, an IDAT of one short row, IEND.
  const std::string png(
      "\x89PNG\r\n\x1A\n"
      "\0\0\0\x0DIHDR\x7F\xFF\xFF\xFF\0\0\0\x01\x08\x06\0\0\0\xA0\x36\x33\xDD"
      "\0\0\0\x0AIDAT\x78\x01\x63\x60\0\0\0\x02\0\x01\x73\x75\x01\x18"
      "\0\0\0\0IEND\xAE\x42\x60\x82",
      67);
  const auto path = dir.write("wide.png", png);
  constexpr long kHeaderOnlyKib = 48 * 1024;
  const auto preview = testing::run_in_child(
      [&] {
        auto url = preview_picture(path, 300);
        return url ? std::string("shown") : error_text(url.error());
      },
      20);
  const auto inspected = testing::run_in_child(
      [&] {
        auto info = inspect_json(path, standalone_context(OutputSettings{}));
        return info["width"].dump() + " x " + info["height"].dump();
      },
      20);
  ASSERT_TRUE(preview.finished);
  ASSERT_TRUE(inspected.finished);
  EXPECT_EQ(preview.report,
            "Couldn't read wide.png: The picture is too large: opening it would need more than "
            "512 MiB of memory.");
  EXPECT_EQ(inspected.report, "2147483647 x 1");
  EXPECT_LT(preview.grown_kib(), kHeaderOnlyKib);
  EXPECT_LT(inspected.grown_kib(), kHeaderOnlyKib);
}

TEST(TaskCommandsTest, PageIndexPastTheRenderersRangeIsRefusedBeforeRendering) {
  auto answer = render_page_picture("/nonexistent.pdf", uint64_t{1} << 31, 260);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text(), "Page 2147483649 is out of range.");
  // The last index there is: its number does not wrap to page 0.
  auto last = render_page_picture("/nonexistent.pdf", UINT64_MAX, 260);
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error().text(), "Page 18446744073709551616 is out of range.");
}

TEST(TaskCommandsTest, InspectOfAMissingMovieAndAFileWithoutFormat) {
  TaskContext context = standalone_context(OutputSettings{});
  auto info = inspect_json("/nonexistent/gone.mp4", context);
  EXPECT_EQ(info.dump(),
            R"({"path":"/nonexistent/gone.mp4","name":"gone.mp4","size":0,"format":"mp4",)"
            R"("family":"movie","width":null,"height":null,"duration":null,"pages":null,)"
            R"("details":[]})");
  auto caption = inspect_json("/nonexistent/a.srt", context);
  EXPECT_EQ(caption["family"], "caption");
  EXPECT_EQ(caption["format"], "srt");
  auto heic = inspect_json("/nonexistent/a.HEIC", context);
  EXPECT_EQ(heic["format"], "heic");
  EXPECT_TRUE(heic["width"].is_null());
  auto none = inspect_json("/nonexistent/README", context);
  EXPECT_TRUE(none["format"].is_null());
  EXPECT_TRUE(none["family"].is_null());
}

// Bytes that no program reads as media, under the names of each family that reaches ffmpeg, are
// refused in the words of the road they take: the probe's where the road probes first, ffmpeg's
// own where ffmpeg reads the file unprobed.
TEST(TaskCommandsTest, FilesThatAreNoMediaAreRefusedInTheirRoadsWords) {
  testing::RealClips clips;
  if (!clips.installed()) GTEST_SKIP() << "ffmpeg is not installed";
  std::string noise(4096, '\0');
  uint32_t seed = 12345;
  for (char& c : noise) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  const TaskContext context = standalone_context(OutputSettings{});
  auto error_of = [](const auto& result) {
    return result ? std::string("(succeeded)") : error_text(result.error());
  };
  enum class Road { convert, inspect, frame, trim, metadata };
  static const struct {
    const char* name;
    Road road;
    Format target;  // for a conversion
    bool probed;    // the probe's sentence; else ffmpeg's
  } cases[] = {
      {"noise.wav", Road::convert, Format::mp3, true},
      {"noise.mkv", Road::convert, Format::mp4, true},
      {"noise.mkv", Road::convert, Format::wav, true},
      {"noise.gif", Road::convert, Format::mp4, true},
      {"noise.wav", Road::inspect, Format::mp3, true},
      {"noise.mkv", Road::inspect, Format::mp3, true},
      {"noise.mkv", Road::frame, Format::mp3, false},
      {"noise.wav", Road::frame, Format::mp3, false},
      {"notes.txt", Road::frame, Format::mp3, false},
      {"noise.mkv", Road::trim, Format::mp3, true},
      {"noise.wav", Road::trim, Format::mp3, true},
      {"noise.mkv", Road::metadata, Format::mp3, false},
      {"noise.wav", Road::metadata, Format::mp3, false},
  };
  for (const auto& c : cases) {
    const std::filesystem::path file =
        clips.folder().write(c.name, c.name == std::string("notes.txt") ? "hello\n" : noise);
    const std::string want =
        c.probed
            ? fmt::format("Couldn't read {} as media.", c.name)
            : fmt::format("FFmpeg: {}: Invalid data found when processing input", file.native());
    std::string got;
    switch (c.road) {
      case Road::convert:
        got = error_of(convert_file(file, c.target, context));
        break;
      case Road::inspect: {
        // Inspect drops the probe's failure and shows no media facts.
        got = error_of(probe_media(file, context));
        FileInfo info = inspect_file(file, context);
        EXPECT_FALSE(info.duration) << c.name;
        EXPECT_TRUE(info.details.empty()) << c.name;
        break;
      }
      case Road::frame:
        got = error_of(frame_data_url(file, 0, 100, context));
        break;
      case Road::trim:
        if (format_family(*format_of_path(file)) == Family::movie) {
          got = error_of(
              execute_tool(ToolRequest{ToolRequest::TrimVideo{.file = file, .end = 1}}, context));
        } else {
          got = error_of(
              execute_tool(ToolRequest{ToolRequest::TrimAudio{.file = file, .end = 1}}, context));
        }
        break;
      case Road::metadata:
        got = error_of(execute_tool(ToolRequest{ToolRequest::Metadata{.files = {file}}}, context));
        break;
    }
    EXPECT_EQ(got, want) << c.name << " on road " << static_cast<int>(c.road);
  }
  // Nothing was written beside the sources.
  for (const auto& entry : std::filesystem::directory_iterator(clips.folder().path())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name.starts_with("noise.") || name == "notes.txt") << name;
  }
}

}  // namespace
}  // namespace tovik
