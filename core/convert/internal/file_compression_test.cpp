/*
 * Runs the compress tool road by road on files in a scratch folder and checks the names, sizes or
 * contents of what it writes. Pictures and the PDF are generated and really encoded, while movies
 * and sound go to stub ffmpeg and ffprobe programs, so those cases check the command and the name,
 * not an encoding. The failure tests count the folder's entries to show that no reserved name or
 * partial file stays behind.
 */
#include "core/convert/internal/file_compression.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/external/testing/folders_platform.hpp"
#include "core/media/testing/stub_programs.hpp"
#include "core/pdf/images_to_pdf.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/pixel_ops.hpp"
#include "core/picture/save_picture.hpp"

namespace tovik {
namespace {

using std::filesystem::path;
using testing::ScratchFolder;
using testing::StubPrograms;

std::string contents(const path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A picture with some detail, so that quality and size show in the encoding.
Picture gradient(uint32_t width, uint32_t height, PixelLayout layout) {
  Picture picture = *Picture::blank(width, height, layout);
  const uint32_t channels = channel_count(layout);
  for (uint32_t y = 0; y < height; ++y) {
    auto row = picture.row(y);
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        // A fourth channel is a constant 200, so an RGBA source is truly translucent. The colours
        // grow at different rates: x = 10, y = 2 gives 16, 26 and 36.
        row[x * channels + c] = static_cast<uint8_t>(c == 3 ? 200 : (x * (c + 1) + y * 3) % 256);
      }
    }
  }
  return picture;
}

TaskContext context_with(Squeeze level, const std::optional<path>& ffmpeg = std::nullopt) {
  OutputSettings settings;
  settings.squeeze = level;
  settings.ffmpeg_path = ffmpeg;
  return standalone_context(settings);
}

TEST(FileCompressionTest, PictureSqueeze) {
  EXPECT_EQ(picture_squeeze(Squeeze::light).quality, 80);
  EXPECT_EQ(picture_squeeze(Squeeze::light).longest_side, 4096u);
  EXPECT_EQ(picture_squeeze(Squeeze::medium).quality, 65);
  EXPECT_EQ(picture_squeeze(Squeeze::medium).longest_side, 2560u);
  EXPECT_EQ(picture_squeeze(Squeeze::strong).quality, 45);
  EXPECT_EQ(picture_squeeze(Squeeze::strong).longest_side, 1600u);
}

// The expected sizes pin the rounding of the scaled side: 1000 × 2999 at a limit of 1600 gives a
// width of about 533.5, kept as 534, and 2600 × 100 at 2560 gives a height of about 98.5, kept as
// 98.
TEST(FileCompressionTest, Pictures) {
  ScratchFolder dir;
  OutputSettings lossless;
  lossless.quality = 100;
  struct {
    std::string source;
    PixelLayout layout;
    uint32_t width, height;
    Squeeze level;
    std::string output;
    uint32_t out_width, out_height;
  } cases[] = {
      // Lossless pictures become JPEG, or WebP when they have an alpha channel.
      {"wide.png", PixelLayout::rgb8, 2000, 1000, Squeeze::strong, "wide compressed.jpg", 1600,
       800},
      {"clear.png", PixelLayout::rgba8, 2000, 1000, Squeeze::strong, "clear compressed.webp", 1600,
       800},
      {"tall.tiff", PixelLayout::rgb8, 1000, 2999, Squeeze::strong, "tall compressed.jpg", 534,
       1600},
      {"plain.bmp", PixelLayout::rgb8, 300, 200, Squeeze::light, "plain compressed.jpg", 300, 200},
      // Lossy pictures keep their format; one within the longest side is not resampled.
      {"photo.jpg", PixelLayout::rgb8, 1200, 800, Squeeze::strong, "photo compressed.jpg", 1200,
       800},
      {"photo.webp", PixelLayout::rgb8, 2600, 100, Squeeze::medium, "photo compressed.webp", 2560,
       98},
  };
  for (const auto& c : cases) {
    Picture source = gradient(c.width, c.height, c.layout);
    path input = dir.path() / c.source;
    ASSERT_TRUE(save_picture(source, input, *format_of_path(input), lossless)) << c.source;
    // The 720 is a height limit for video; photo.jpg still comes out 800 high, which shows that
    // pictures ignore it.
    auto output = compress_file(input, 720, context_with(c.level));
    ASSERT_TRUE(output.has_value()) << c.source << ": " << error_text(output.error());
    EXPECT_EQ(*output, dir.path() / c.output);
    auto written = open_picture(*output);
    ASSERT_TRUE(written.has_value()) << c.output;
    EXPECT_EQ(written->width(), c.out_width) << c.output;
    EXPECT_EQ(written->height(), c.out_height) << c.output;
    EXPECT_EQ(written->has_alpha(), has_alpha(c.layout)) << c.output;
  }
}

TEST(FileCompressionTest, PictureTaskSizesAndQuality) {
  // The Part's example size, through the same fit as the task: 6000 × 4000 at medium.
  PictureSize fitted = fit_inside(6000, 4000, 2560, 2560);
  // 4000 × 2560 / 6000 is about 1706.67, which rounds up to 1707.
  EXPECT_EQ(fitted, (PictureSize{2560, 1707}));

  ScratchFolder dir;
  Picture picture = gradient(1200, 800, PixelLayout::rgb8);
  OutputSettings settings;
  settings.quality = 45;
  path output = dir.path() / "out.jpg";
  ASSERT_TRUE(
      compress_picture_task(picture, output, Format::jpg, settings, 1600, standalone_context({})));
  // Not resampled, and saved at exactly the quality given.
  auto expected = encode_jpeg(picture, 45);
  ASSERT_TRUE(expected.has_value());
  // The bytes match only if the task encoded the same pixels at quality 45, so a resampling step
  // or another quality would show here.
  EXPECT_EQ(contents(output), std::string(expected->begin(), expected->end()));
}

TEST(FileCompressionTest, PictureFailures) {
  ScratchFolder dir;
  // The extension chooses the picture road and the PNG signature is right, so it is the decoding
  // that fails.
  path damaged = dir.write("damaged.png", "\x89PNG\r\n\x1a\nnot really");
  auto output = compress_file(damaged, std::nullopt, context_with(Squeeze::medium));
  ASSERT_FALSE(output.has_value());
  // The one entry is the damaged source itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1)
      << "a picture that cannot be opened reserves and writes nothing";
}

TEST(FileCompressionTest, Archives) {
  ScratchFolder dir;
  // README has no extension and data.xyz an unknown one; both must still give an archive, as must
  // known formats without a road of their own. The stems all differ because the cases share a
  // folder, where a repeated stem would get a numbered name.
  for (std::string name :
       {"anim.gif", "icon.ico", "logo.svg", "letter.docx", "talk.srt", "data.xyz", "README"}) {
    path input = dir.write(name, "contents of " + name);
    auto output = compress_file(input, 720, context_with(Squeeze::medium));
    ASSERT_TRUE(output.has_value()) << name << ": " << error_text(output.error());
    path stem = path(name).stem();
    EXPECT_EQ(*output, dir.path() / (stem.string() + " compressed.zip"));
    std::string zip = contents(*output);
    // These four bytes open a ZIP's first local file header. Entry names are stored there
    // uncompressed, so a search of the raw bytes finds them.
    EXPECT_TRUE(zip.starts_with("PK\x03\x04")) << name;
    EXPECT_NE(zip.find(name), std::string::npos) << name << ": the entry is named by the file";
  }
}

// The cases share one folder and depend on their order: old.wmv finds "old compressed.mp4" already
// made from old.avi, so its own output gets the 2.
TEST(FileCompressionTest, MediaRoads) {
  ScratchFolder dir;
  struct {
    std::string source;
    std::string_view report;
    std::string output;
    std::string encoding;  // how the ffmpeg command ends
  } cases[] = {
      {"song.wav", testing::kSoundReport, "song compressed.m4a",
       "-map 0:a:0 -vn -c:a aac -b:a 80k"},
      {"old.avi", testing::kMovieReport, "old compressed.mp4", "-movflags +faststart"},
      {"old.wmv", testing::kMovieReport, "old compressed 2.mp4", "-movflags +faststart"},
      {"film.mkv", testing::kMovieReport, "film compressed.mkv", "-c:a aac -b:a 80k"},
      // Sound alone in an mp4 keeps the extension and gets the sound arguments.
      {"voice.mp4", testing::kSoundReport, "voice compressed.mp4",
       "-map 0:a:0 -vn -c:a aac -b:a 80k"},
  };
  for (const auto& c : cases) {
    // Fresh stubs for each case, so that the command checked below belongs to this case's run.
    StubPrograms stubs;
    stubs.set_stdout("ffprobe", c.report);
    path input = dir.write(c.source, testing::kMediaBytes);
    auto output = compress_file(input, 720, context_with(Squeeze::strong, stubs.folder()));
    ASSERT_TRUE(output.has_value()) << c.source << ": " << error_text(output.error());
    EXPECT_EQ(*output, dir.path() / c.output);
    EXPECT_TRUE(std::filesystem::exists(*output));
    EXPECT_TRUE(stubs.ffmpeg_command().ends_with(c.encoding)) << stubs.ffmpeg_command();
  }
}

TEST(FileCompressionTest, Pdf) {
  ScratchFolder dir;
  // A page holding a large, finely detailed JPEG: recompression at medium makes it smaller.
  Picture noise = *Picture::blank(1200, 900, PixelLayout::rgb8);
  // A fixed seed makes the same noise on every run. The unsigned multiplication wraps by
  // definition, and the top byte is used because the low bits of such a generator repeat after
  // short periods.
  uint32_t state = 12345;
  for (uint32_t y = 0; y < noise.height(); ++y) {
    for (auto& byte : noise.row(y)) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(state >> 24);
    }
  }
  OutputSettings best;
  best.quality = 100;
  path picture = dir.path() / "noise.jpg";
  ASSERT_TRUE(save_picture(noise, picture, Format::jpg, best));
  path pdf = dir.path() / "scan.pdf";
  const path pictures[] = {picture};
  ASSERT_TRUE(images_to_pdf(pictures, PageSize::fit, 0, pdf, standalone_context(best)));

  auto output = compress_file(pdf, 720, context_with(Squeeze::medium));
  ASSERT_TRUE(output.has_value()) << error_text(output.error());
  EXPECT_EQ(*output, dir.path() / "scan compressed.pdf");
  // The picture went in at quality 100, which leaves much to gain; a result under half the size
  // shows that it was recompressed and not just copied.
  EXPECT_LT(std::filesystem::file_size(*output), std::filesystem::file_size(pdf) / 2);
  EXPECT_TRUE(contents(*output).starts_with("%PDF-"));
}

TEST(FileCompressionTest, FailedRoadsLeaveNoOutput) {
  ScratchFolder dir;
  StubPrograms stubs;
  stubs.set_stdout("ffprobe", R"({"streams":[{"codec_type":"video","codec_name":"h264"}]})");
  // The stub both writes its output and exits with 1, so the count at the end also shows that what
  // a failed ffmpeg wrote is not left behind.
  stubs.write_output();
  stubs.set_stderr("ffmpeg", "Conversion failed!\n");
  stubs.set_exit("ffmpeg", 1);
  path movie = dir.write("film.mp4", testing::kMediaBytes);
  auto output = compress_file(movie, std::nullopt, context_with(Squeeze::medium, stubs.folder()));
  ASSERT_FALSE(output.has_value());
  EXPECT_EQ(error_text(output.error()), "FFmpeg: Conversion failed!");

  // It has a PDF's first bytes but no body, so it fails inside the PDF road.
  path pdf = dir.write("paper.pdf", "%PDF-1.7 but nothing more");
  output = compress_file(pdf, std::nullopt, context_with(Squeeze::medium));
  ASSERT_FALSE(output.has_value());

  std::stop_source stop;
  stop.request_stop();
  path text = dir.write("notes.txt", "notes");
  // The token has already fired, so the archive road must report a cancellation. The context is
  // built by hand because context_with takes no token.
  output = compress_file(text, std::nullopt, TaskContext(nullptr, stop.get_token(), nullptr));
  ASSERT_FALSE(output.has_value());
  EXPECT_TRUE(output.error().is_cancelled());

  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3)
      << "only the three sources";
}

}  // namespace
}  // namespace tovik
