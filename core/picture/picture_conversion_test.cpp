#include "core/picture/picture_conversion.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <openssl/evp.h>

#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/recognition_platform.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/picture/testing/streams.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::bytes_of;
using testing::drawn_word;
using testing::pattern;
using testing::plain_context;
using testing::read_all;
using testing::ScratchFolder;
using testing::write_all;

Result<std::filesystem::path> convert(const std::filesystem::path& source, Format target,
                                      const std::filesystem::path& output) {
  return convert_picture(source, target, output, plain_context());
}

TEST(ConvertPicture, EveryPictureTargetIsWrittenAsItsFormat) {
  ScratchFolder dir;
  const auto source = dir / "in.png";
  ASSERT_TRUE(save_picture(pattern(20, 12, PixelLayout::rgba8), source, Format::png, {}));
  const struct {
    Format target;
    std::string signature;
    size_t signature_at;
    uint32_t width, height;
  } rows[] = {
      {Format::jpg, "\xFF\xD8\xFF", 0, 20, 12},
      {Format::png, "\x89PNG\r\n\x1A\n", 0, 20, 12},
      {Format::heic, "ftypheic", 4, 20, 12},
      {Format::webp, "WEBP", 8, 20, 12},
      {Format::avif, "ftypavif", 4, 20, 12},
      {Format::tiff, std::string("II*\0", 4), 0, 20, 12},
      {Format::bmp, "BM", 0, 20, 12},
      {Format::gif, "GIF8", 0, 20, 12},
      {Format::ico, std::string("\0\0\1\0", 4), 0, 24, 24},
  };
  for (const auto& row : rows) {
    const std::string ext(format_extension(row.target));
    SCOPED_TRACE(ext);
    const auto output = dir / ("out." + ext);
    if (row.target == Format::heic && !heif_encoder_available()) {
      EXPECT_FALSE(convert(source, row.target, output));
      continue;
    }
    Result<std::filesystem::path> done = convert(source, row.target, output);
    ASSERT_TRUE(done) << error_text(done.error());
    EXPECT_EQ(read_all(output).substr(row.signature_at, row.signature.size()), row.signature);
    Result<Picture> back = open_picture(output);
    ASSERT_TRUE(back) << error_text(back.error());
    EXPECT_EQ(back->width(), row.width);
    EXPECT_EQ(back->height(), row.height);
  }
  for (Format other : {Format::svg, Format::mp4, Format::docx}) {
    Result<std::filesystem::path> refused = convert(source, other, dir / "refused");
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()),
              "Can't save a picture as " + std::string(format_label(other)) + ".");
  }
}

TEST(ConvertPicture, LayoutsOnTheWay) {
  ScratchFolder dir;
  // Transparency becomes white in a JPEG; a JPEG's own layout survives into PNG.
  Result<Picture> clear = Picture::blank(6, 4, PixelLayout::rgba8);
  ASSERT_TRUE(clear);
  ASSERT_TRUE(save_picture(*clear, dir / "clear.png", Format::png, {}));
  ASSERT_TRUE(convert(dir / "clear.png", Format::jpg, dir / "clear.jpg"));
  Result<Picture> white = open_picture(dir / "clear.jpg");
  ASSERT_TRUE(white);
  EXPECT_EQ(white->layout(), PixelLayout::rgb8);
  for (uint8_t v : white->pixels())
    ASSERT_GE(v, 250);

  for (PixelLayout layout : {PixelLayout::rgb8, PixelLayout::gray8}) {
    const std::string name(layout_name(layout));
    ASSERT_TRUE(save_picture(pattern(8, 8, layout), dir / (name + ".jpg"), Format::jpg, {}));
    ASSERT_TRUE(convert(dir / (name + ".jpg"), Format::png, dir / (name + ".png")));
    Result<Picture> png = open_picture(dir / (name + ".png"));
    ASSERT_TRUE(png);
    EXPECT_EQ(png->layout(), layout) << name;
  }
}

TEST(ConvertPicture, TextTarget) {
  ScratchFolder dir;
  const auto photo = dir / "photo.png";
  ASSERT_TRUE(save_picture(drawn_word("Hello"), photo, Format::png, {}));
  ASSERT_TRUE(convert(photo, Format::txt, dir / "photo.txt"));
  EXPECT_EQ(read_all(dir / "photo.txt"), "Hello\n");

  // A picture without text: nothing recognised, nothing written.
  Result<Picture> white = Picture::blank(120, 40, PixelLayout::gray8);
  ASSERT_TRUE(white);
  std::fill(white->pixels().begin(), white->pixels().end(), uint8_t{255});
  ASSERT_TRUE(save_picture(*white, dir / "white.png", Format::png, {}));
  Result<std::filesystem::path> empty = convert(dir / "white.png", Format::txt, dir / "white.txt");
  ASSERT_FALSE(empty);
  EXPECT_EQ(error_text(empty.error()), "No text was found in white.png.");
  EXPECT_FALSE(std::filesystem::exists(dir / "white.txt"));

  // Text recognised as blanks is no text; nothing is written.
  class Blanks final : public RecognitionPlatform, public TextRecogniser {
   public:
    bool available() override { return true; }
    Result<std::unique_ptr<TextRecogniser>> create_recogniser() override {
      return std::make_unique<Blanks>();
    }
    std::optional<uint32_t> max_picture_side() override { return std::nullopt; }
    Result<std::vector<std::string>> recognise_lines(const std::filesystem::path&) override {
      return std::vector<std::string>{"   ", "\t"};
    }
  } blanks;
  ScopedRecognitionPlatform scoped(blanks);
  Result<std::filesystem::path> none = convert(photo, Format::txt, dir / "blank.txt");
  ASSERT_FALSE(none);
  EXPECT_EQ(error_text(none.error()), "No text was found in photo.png.");
  EXPECT_FALSE(std::filesystem::exists(dir / "blank.txt"));
}

TEST(ConvertPicture, FailuresWriteNothing) {
  ScratchFolder dir;
  Result<std::filesystem::path> missing = convert(dir / "gone.png", Format::jpg, dir / "gone.jpg");
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "Couldn't read gone.png.");
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.jpg"));

  std::stop_source stop;
  stop.request_stop();
  const TaskContext cancelled(std::make_shared<const OutputSettings>(), stop.get_token(), nullptr);
  ASSERT_TRUE(save_picture(pattern(4, 4, PixelLayout::rgb8), dir / "a.png", Format::png, {}));
  Result<std::filesystem::path> stopped =
      convert_picture(dir / "a.png", Format::jpg, dir / "a.jpg", cancelled);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is_cancelled());
  EXPECT_FALSE(std::filesystem::exists(dir / "a.jpg"));
}

// A JPEG or PNG source goes from its decoder straight into the JPEG or PNG encoder, both at work
// at once; what comes out must be what opening the picture and saving it gives, byte for byte,
// and a source that cannot be decoded must fail the same way, writing nothing.
TEST(ConvertPicture, StraightConversionWritesWhatOpenAndSaveWrite) {
  ScratchFolder dir;
  // Tall enough for many runs of rows to pass between the two.
  struct Source {
    const char* name;
    PixelLayout layout;
    Format format;
  } sources[] = {
      {"rgb.png", PixelLayout::rgb8, Format::png},   {"gray.png", PixelLayout::gray8, Format::png},
      {"rgba.png", PixelLayout::rgba8, Format::png}, {"wide.png", PixelLayout::rgb16, Format::png},
      {"rgb.jpg", PixelLayout::rgb8, Format::jpg},   {"gray.jpg", PixelLayout::gray8, Format::jpg},
  };
  std::vector<std::string> names;
  for (const Source& source : sources) {
    ASSERT_TRUE(
        save_picture(pattern(61, 203, source.layout), dir / source.name, source.format, {}));
    names.push_back(source.name);
    // The same file cut short, so that decoding fails part of the way down.
    const std::string whole = read_all(dir / source.name);
    const std::string cut = std::string("cut-") + source.name;
    write_all(dir / cut, std::string_view(whole).substr(0, whole.size() * 2 / 3));
    names.push_back(cut);
  }
  for (const std::string& name : names) {
    for (const Format target : {Format::jpg, Format::png}) {
      const std::string ext(format_extension(target));
      const auto ours = dir / (name + ".ours." + ext);
      const auto want = dir / (name + ".want." + ext);
      Result<std::filesystem::path> converted = convert(dir / name, target, ours);
      Result<Picture> opened = open_picture(dir / name);
      if (!opened) {
        ASSERT_FALSE(converted) << name << " to " << ext;
        EXPECT_EQ(error_text(converted.error()), error_text(opened.error())) << name;
        EXPECT_FALSE(std::filesystem::exists(ours)) << name;
        continue;
      }
      ASSERT_TRUE(converted) << name << " to " << ext << ": " << error_text(converted.error());
      ASSERT_TRUE(save_picture(*opened, want, target, {}));
      EXPECT_EQ(read_all(ours), read_all(want)) << name << " to " << ext;
    }
  }
}

// An RGB JPEG of the picture with luma sampled `h` x `v` times as finely as chroma (1 x 1 is
// 4:4:4, 2 x 1 is 4:2:2, 2 x 2 is 4:2:0), or a gray one of its first channel; baseline or
// progressive.
std::string sampled_jpeg(const Picture& rgb, int h, int v, bool gray = false,
                         bool progressive = false) {
  return testing::libjpeg_file(
      rgb.width(), rgb.height(), gray ? 1 : 3, 95,
      [&](jpeg_compress_struct& info) {
        if (!gray) {
          info.comp_info[0].h_samp_factor = h;
          info.comp_info[0].v_samp_factor = v;
        }
        if (progressive) jpeg_simple_progression(&info);
      },
      [&](uint32_t y, JSAMPLE* row) {
        const uint8_t* from = rgb.row(y).data();
        for (uint32_t x = 0; x < rgb.width(); ++x) {
          if (gray) row[x] = from[3 * x];
          for (int c = 0; c < 3 && !gray; ++c)
            row[3 * x + c] = from[3 * x + c];
        }
      });
}

// The largest difference of any 8-bit channel of two pictures of one size and layout.
int largest_difference(const Picture& a, const Picture& b) {
  if (a.pixels().size() != b.pixels().size()) return 256;
  int most = 0;
  for (size_t i = 0; i < a.pixels().size(); ++i)
    most = std::max(most, std::abs(a.pixels()[i] - b.pixels()[i]));
  return most;
}

// A JPEG stored as 4:2:0 goes to HEIC and AVIF as its own planes; other JPEGs go through RGB.
// Either way the file must show the JPEG's own decoded colours, upright, to its last column and
// row (chroma planes of odd sizes round up), within what the lossy encoders lose.
TEST(ConvertPicture, JpegToHeifShowsTheJpegsOwnColours) {
  OutputSettings settings;
  settings.quality = 95;
  const TaskContext context = standalone_context(settings);
  // Colour that runs across the whole picture both ways: a plane off by some rows or columns,
  // or read with the wrong matrix or range, shows as a wrong colour.
  const auto scene = [](uint32_t w, uint32_t h) { return pattern(w, h, PixelLayout::rgb8); };
  const struct {
    const char* name;
    uint32_t width, height;
    int h, v;
    bool gray;
    uint16_t orientation;
    Format target;
    bool as_planes;
    bool progressive = false;
  } rows[] = {
      {"420", 64, 48, 2, 2, false, 1, Format::heic, true},
      {"420-odd", 65, 33, 2, 2, false, 1, Format::heic, true},
      {"420-one-pixel", 1, 1, 2, 2, false, 1, Format::heic, true},
      {"420-odd-progressive", 65, 33, 2, 2, false, 1, Format::heic, true, true},
      {"420-odd-avif", 65, 33, 2, 2, false, 1, Format::avif, true},
      {"444", 65, 33, 1, 1, false, 1, Format::heic, false},
      {"422", 65, 33, 2, 1, false, 1, Format::heic, false},
      {"gray", 65, 33, 1, 1, true, 1, Format::heic, false},
      {"420-turned", 65, 33, 2, 2, false, 6, Format::heic, false},
      {"420-mirrored-avif", 65, 33, 2, 2, false, 2, Format::avif, false},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.target == Format::heic && !heif_encoder_available()) continue;
    const auto source = dir / (std::string(row.name) + ".jpg");
    std::string jpeg =
        sampled_jpeg(scene(row.width, row.height), row.h, row.v, row.gray, row.progressive);
    if (row.orientation != 1) jpeg = testing::jpeg_with_orientation(jpeg, row.orientation);
    write_all(source, jpeg);
    const auto output =
        dir / (std::string(row.name) + "." + std::string(format_extension(row.target)));
    Result<std::filesystem::path> done = convert_picture(source, row.target, output, context);
    ASSERT_TRUE(done) << error_text(done.error());

    Result<Picture> want = open_picture(source);
    ASSERT_TRUE(want) << error_text(want.error());
    Result<Picture> want_rgba = convert_layout(*want, PixelLayout::rgba8);
    ASSERT_TRUE(want_rgba);
    Result<Picture> got = open_picture(output);
    ASSERT_TRUE(got) << error_text(got.error());
    ASSERT_EQ(got->width(), want->width());
    ASSERT_EQ(got->height(), want->height());
    EXPECT_LE(testing::mean_difference(*got, *want_rgba), 3.0);
    EXPECT_LE(largest_difference(*got, *want_rgba), 16);
    // Any other JPEG is written as it always was: decoded, turned upright, saved. One that goes
    // as its planes never is RGB, so its file is another (but for a single pixel, whose colour
    // survives the trip through RGB).
    const auto saved = dir / ("saved-" + output.filename().string());
    ASSERT_TRUE(save_picture(*want, saved, row.target, settings));
    if (!row.as_planes) {
      EXPECT_EQ(read_all(output), read_all(saved));
    } else if (row.width > 1) {
      EXPECT_NE(read_all(output), read_all(saved));
    }
  }

  // Cut short, such a JPEG fails as opening it does, and leaves nothing.
  const std::string whole = sampled_jpeg(scene(64, 48), 2, 2);
  write_all(dir / "cut.jpg", std::string_view(whole).substr(0, whole.size() * 2 / 3));
  for (const Format target : {Format::heic, Format::avif}) {
    if (target == Format::heic && !heif_encoder_available()) continue;
    const auto output = dir / ("cut." + std::string(format_extension(target)));
    Result<std::filesystem::path> cut = convert_picture(dir / "cut.jpg", target, output, context);
    Result<Picture> opened = open_picture(dir / "cut.jpg");
    ASSERT_FALSE(opened);
    ASSERT_FALSE(cut);
    EXPECT_EQ(error_text(cut.error()), error_text(opened.error()));
    EXPECT_FALSE(std::filesystem::exists(output));
  }
}

// The bytes of a data URL of the media type, or nothing when it is not one.
std::optional<std::string> data_url_bytes(const Result<std::string>& url, const std::string& type) {
  const std::string head = "data:" + type + ";base64,";
  if (!url || !url->starts_with(head)) return std::nullopt;
  const std::string b64 = url->substr(head.size());
  std::string out(b64.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(b64.data()),
                                static_cast<int>(b64.size()));
  if (n < 0 || b64.size() % 4 != 0) return std::nullopt;
  out.resize(static_cast<size_t>(n) - std::count(b64.end() - 2, b64.end(), '='));
  return out;
}

TEST(PictureDataUrl, StandardBase64WithPadding) {
  const struct {
    const char* bytes;
    const char* url;
  } rows[] = {
      {"", "data:image/png;base64,"},
      {"f", "data:image/png;base64,Zg=="},
      {"fo", "data:image/png;base64,Zm8="},
      {"foo", "data:image/png;base64,Zm9v"},
      {"foob", "data:image/png;base64,Zm9vYg=="},
      {"\xfb\xff\xbf", "data:image/png;base64,+/+/"},
  };
  for (const auto& row : rows) {
    const std::string text = row.bytes;
    const Result<std::string> url = data_url("image/png", bytes_of(text));
    ASSERT_TRUE(url) << url.error().message;
    EXPECT_EQ(*url, row.url);
  }
}

TEST(PictureDataUrl, JpegOrPngByLayout) {
  const struct {
    PixelLayout layout;
    const char* type;
    PixelLayout decoded;
  } rows[] = {
      // All opaque, still PNG: the layout decides.
      {PixelLayout::rgba8, "image/png", PixelLayout::rgba8},
      {PixelLayout::gray_alpha16, "image/png", PixelLayout::gray_alpha16},
      {PixelLayout::rgba32f, "image/png", PixelLayout::rgba16},
      {PixelLayout::rgb8, "image/jpeg", PixelLayout::rgb8},
      {PixelLayout::gray8, "image/jpeg", PixelLayout::gray8},
      {PixelLayout::rgb16, "image/jpeg", PixelLayout::rgb8},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(layout_name(row.layout));
    Picture picture = pattern(13, 7, row.layout);
    if (row.layout == PixelLayout::rgba8) {
      for (size_t i = 3; i < picture.pixels().size(); i += 4)
        picture.pixels()[i] = 255;
    }
    const std::optional<std::string> bytes = data_url_bytes(picture_data_url(picture), row.type);
    ASSERT_TRUE(bytes);
    Result<Picture> back = decode_picture_bytes(bytes_of(*bytes));
    ASSERT_TRUE(back) << error_text(back.error());
    EXPECT_EQ(back->layout(), row.decoded);
    EXPECT_EQ(back->width(), 13u);
    EXPECT_EQ(back->height(), 7u);
    if (row.layout == row.decoded && row.layout != PixelLayout::rgb8 &&
        row.layout != PixelLayout::gray8) {
      EXPECT_EQ(*back, picture);
    }
  }
  const std::optional<std::string> jpeg =
      data_url_bytes(picture_data_url(pattern(13, 7, PixelLayout::rgb8)), "image/jpeg");
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(*jpeg, testing::jpeg_bytes(pattern(13, 7, PixelLayout::rgb8), 86));
}

TEST(PictureDataUrl, AnEncodingFailureIsAFailure) {
  Result<Picture> empty = Picture::blank(0, 0, PixelLayout::rgb8);
  ASSERT_TRUE(empty);
  Result<std::string> url = picture_data_url(*empty);
  ASSERT_FALSE(url);
  EXPECT_EQ(error_text(url.error()), "JPEG holds pictures of 1 to 65,500 pixels a side.");
  Result<Picture> empty_alpha = Picture::blank(0, 0, PixelLayout::rgba8);
  ASSERT_TRUE(empty_alpha);
  Result<std::string> alpha_url = picture_data_url(*empty_alpha);
  ASSERT_FALSE(alpha_url);
  EXPECT_EQ(error_text(alpha_url.error()), "PNG can't hold an empty picture.");
}

}  // namespace
}  // namespace tovik
