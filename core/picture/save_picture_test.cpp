/*
 * Checks save_picture, encode_jpeg and icon_fit from the outside, by saving generated pictures
 * into a scratch folder, reading them back and comparing size, layout and pixels. Lossless paths
 * must match exactly, while lossy ones are held to a mean difference per channel, with the
 * comparison picture converted the way the format converts it. Other tests cover refusals, error
 * kinds, existing files and leftovers after a failed save. Because a save never replaces a file,
 * tests that save several pictures into one folder need a different name for each successful save.
 */
#include "core/picture/save_picture.hpp"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "core/picture/flatten.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/heif.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::pattern;
using testing::ScratchFolder;

// What a layout becomes on its way through a format.
enum class Expect { same, rgb8_flat, rgba8, rgb8, gray8 };

// Turns the input into the picture a reader should get back, so that the round trip compares like
// with like. It uses the project's own conversions, so a wrong result there would shift the
// expectation too. The result is a Result because a conversion can fail, and the caller asserts on
// it first.
Result<Picture> expected_picture(const Picture& in, Expect expect) {
  switch (expect) {
    case Expect::same:
      return in;
    case Expect::rgb8_flat:
      // A pixel of partial alpha has to be compared with its colour blended over white, not its
      // stored colour, since the file has no alpha left to carry it.
      return flatten_onto(in, kWhite);
    case Expect::rgba8:
      return to_rgba8(in);
    case Expect::rgb8:
      return to_rgb8(in);
    case Expect::gray8:
      return convert_layout(in, PixelLayout::gray8);
  }
  // Reached only by a value outside the enum. The switch has no default case, so a compiler that
  // warns about unhandled enumerators can point here when one is added.
  return in;
}

// Each row saves one layout in one format and states what comes back. A format may widen or narrow
// the layout: gray16 saved as JPEG returns as rgb8, because only gray8 gives a one-channel JPEG,
// and rgb8 saved as AVIF returns as rgba8.
TEST(SavePicture, RoundTripsThroughEveryWritableFormat) {
  static const struct {
    Format target;
    PixelLayout layout;
    // Names the conversion applied to the input before comparing. With same, the layout has to
    // survive the trip as well as the pixels.
    Expect expect;
    // 0: pixels must match exactly; else the largest mean difference allowed per channel.
    double tolerance;
  } rows[] = {
      {Format::png, PixelLayout::gray8, Expect::same, 0},
      {Format::png, PixelLayout::gray_alpha8, Expect::same, 0},
      {Format::png, PixelLayout::rgb8, Expect::same, 0},
      {Format::png, PixelLayout::rgba8, Expect::same, 0},
      {Format::png, PixelLayout::gray16, Expect::same, 0},
      {Format::png, PixelLayout::gray_alpha16, Expect::same, 0},
      {Format::png, PixelLayout::rgb16, Expect::same, 0},
      {Format::png, PixelLayout::rgba16, Expect::same, 0},
      {Format::tiff, PixelLayout::gray8, Expect::same, 0},
      {Format::tiff, PixelLayout::gray_alpha8, Expect::same, 0},
      {Format::tiff, PixelLayout::rgb8, Expect::same, 0},
      {Format::tiff, PixelLayout::rgba8, Expect::same, 0},
      {Format::tiff, PixelLayout::gray16, Expect::same, 0},
      {Format::tiff, PixelLayout::rgb16, Expect::same, 0},
      {Format::tiff, PixelLayout::rgba16, Expect::same, 0},
      {Format::tiff, PixelLayout::rgb32f, Expect::same, 0},
      {Format::tiff, PixelLayout::rgba32f, Expect::same, 0},
      {Format::bmp, PixelLayout::rgb8, Expect::same, 0},
      {Format::bmp, PixelLayout::gray8, Expect::rgb8, 0},
      {Format::bmp, PixelLayout::rgba8, Expect::rgb8_flat, 0},
      {Format::bmp, PixelLayout::rgb16, Expect::rgb8, 0},
      {Format::jpg, PixelLayout::gray8, Expect::same, 2},
      {Format::jpg, PixelLayout::rgb8, Expect::same, 3},
      {Format::jpg, PixelLayout::rgba8, Expect::rgb8_flat, 3},
      {Format::jpg, PixelLayout::rgb16, Expect::rgb8, 3},
      {Format::jpg, PixelLayout::gray16, Expect::rgb8, 3},
      {Format::webp, PixelLayout::rgb8, Expect::same, 3},
      {Format::webp, PixelLayout::rgba8, Expect::same, 3},
      {Format::webp, PixelLayout::gray8, Expect::rgb8, 3},
      {Format::webp, PixelLayout::rgba16, Expect::rgba8, 3},
      {Format::avif, PixelLayout::rgb8, Expect::rgba8, 4},
      {Format::avif, PixelLayout::rgba8, Expect::same, 4},
      {Format::avif, PixelLayout::gray16, Expect::rgba8, 4},
  };
  ScratchFolder dir;
  OutputSettings settings;
  // The tolerances in the table belong to this quality; lowering it would call for wider ones.
  // Rows with tolerance 0 are lossless and don't depend on it.
  settings.quality = 90;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message()
                 << format_extension(row.target) << " from " << layout_name(row.layout));
    // The sides differ, so a swapped width and height can't pass unnoticed.
    const Picture in = pattern(40, 24, row.layout);
    // No pair of layout and format occurs twice in the table, so each row gets a fresh name in the
    // shared folder. A repeated row would fail at the save, since the file would already be there.
    const std::filesystem::path path = dir / (std::string(layout_name(row.layout)) + "." +
                                              std::string(format_extension(row.target)));
    Result<std::filesystem::path> saved = save_picture(in, path, row.target, settings);
    ASSERT_TRUE(saved) << error_text(saved.error());
    Result<Picture> back = open_picture(path);
    ASSERT_TRUE(back) << error_text(back.error());
    Result<Picture> want = expected_picture(in, row.expect);
    ASSERT_TRUE(want);
    EXPECT_EQ(back->width(), want->width());
    EXPECT_EQ(back->height(), want->height());
    // This stops the test at a wrong layout, because the pixel comparisons below mean something
    // only when both pictures have the same channels and depth.
    ASSERT_EQ(back->layout(), want->layout()) << layout_name(back->layout());
    if (row.tolerance == 0) {
      EXPECT_TRUE(*back == *want);
    } else {
      EXPECT_LE(testing::mean_difference(*back, *want), row.tolerance);
    }
  }
}

TEST(SavePicture, GifKeepsFewColoursExactlyAndAlphaAsOnOff) {
  // 4 colours; alpha 0, 100 (becomes transparent) and 200 (becomes opaque).
  Picture in = testing::from_bytes(2, 2, PixelLayout::rgba8,
                                   {255, 0, 0, 255, 0, 255, 0, 200, 0, 0, 255, 100, 9, 9, 9, 0});
  ScratchFolder dir;
  ASSERT_TRUE(save_picture(in, dir / "a.gif", Format::gif, {}));
  Result<Picture> back = open_picture(dir / "a.gif");
  ASSERT_TRUE(back);
  ASSERT_EQ(back->layout(), PixelLayout::rgba8);
  const std::vector<uint8_t> got(back->pixels().begin(), back->pixels().end());
  // Transparent pixels lose their colour: both (0, 0, 255, 100) and (9, 9, 9, 0) come back as four
  // zeros. The pixel of alpha 200 keeps its green and comes back with alpha 255.
  EXPECT_EQ(got, (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0}));
}

// A GIF frame has at most 256 palette entries for these 3072 pixels, so the test asks for
// closeness instead of equality. The input is compared as rgba8, the layout a GIF is read back in.
TEST(SavePicture, GifReducesManyColoursClosely) {
  const Picture in = pattern(64, 48, PixelLayout::rgb8);
  ScratchFolder dir;
  ASSERT_TRUE(save_picture(in, dir / "a.gif", Format::gif, {}));
  Result<Picture> back = open_picture(dir / "a.gif");
  ASSERT_TRUE(back);
  Result<Picture> want = to_rgba8(in);
  EXPECT_LE(testing::mean_difference(*back, *want), 4);
}

// The 64 zero bytes are 16 pixels of fully transparent black. Dropping alpha without flattening
// would give black, so values near 255 show that the blend with white took place; the floor of 250
// leaves room for JPEG loss.
TEST(SavePicture, TransparentPictureAsJpegTurnsWhite) {
  Picture in = testing::from_bytes(16, 1, PixelLayout::rgba8, std::vector<uint8_t>(64, 0));
  Result<std::vector<uint8_t>> jpeg = encode_jpeg(in, 90);
  ASSERT_TRUE(jpeg);
  Result<Picture> back = decode_picture_bytes(*jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layout(), PixelLayout::rgb8);
  for (uint8_t v : back->pixels())
    EXPECT_GE(v, 250);
}

TEST(SavePicture, GrayJpegHasOneChannel) {
  Result<std::vector<uint8_t>> jpeg = encode_jpeg(pattern(8, 8, PixelLayout::gray8), 85);
  ASSERT_TRUE(jpeg);
  Result<Picture> back = decode_picture_bytes(*jpeg);
  ASSERT_TRUE(back);
  // The decoder's layout reveals the channel count: a gray picture stored as three equal channels
  // would come back as rgb8.
  EXPECT_EQ(back->layout(), PixelLayout::gray8);
}

// Compares whole encoded files, so an out-of-range quality has to give exactly the bytes of the
// limit it is held to: 0 those of 1, and 101 and 255 those of 100.
TEST(SavePicture, QualityIsHeldToOneToHundred) {
  const Picture in = pattern(32, 32, PixelLayout::rgb8);
  static const struct { uint8_t given, same_as; } rows[] = {{0, 1}, {255, 100}, {101, 100}};
  for (const auto& row : rows) {
    // A uint8_t would be printed as a character, so it is widened to show as a number.
    SCOPED_TRACE(int{row.given});
    Result<std::vector<uint8_t>> a = encode_jpeg(in, row.given), b = encode_jpeg(in, row.same_as);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
  }
  // Neighbouring qualities must differ, or the equalities above would also hold for an encoder
  // that ignored its quality.
  EXPECT_NE(*encode_jpeg(in, 1), *encode_jpeg(in, 2));
  // HEIC and AVIF take the same byte the same way.
  EXPECT_EQ(picture_internal::heif_quality(0), 1);
  EXPECT_EQ(picture_internal::heif_quality(1), 1);
  EXPECT_EQ(picture_internal::heif_quality(100), 100);
  EXPECT_EQ(picture_internal::heif_quality(200), 100);
}

// The rows sit around the steps between icon sides: 17 no longer fits 16 and takes 24, and 129
// takes 256. Above 256 the larger side becomes 256 and the other follows, rounded: 10 × 256 / 300
// is 8.53, so 9, and 10 × 256 / 1000 is 2.56, so 3. For 5000 × 1 the short side would round to 0
// and is held at 1.
TEST(IconFit, Sizes) {
  static const struct {
    uint32_t w, h;
    IconFit fit;
  } rows[] = {
      {16, 16, {16, 16, 16}},   {17, 17, {24, 17, 17}},    {40, 10, {48, 40, 10}},
      {1, 1, {16, 1, 1}},       {129, 3, {256, 129, 3}},   {256, 256, {256, 256, 256}},
      {300, 10, {256, 256, 9}}, {10, 1000, {256, 3, 256}}, {5000, 1, {256, 256, 1}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << " x " << row.h);
    const IconFit fit = icon_fit(row.w, row.h);
    EXPECT_EQ(fit.side, row.fit.side);
    EXPECT_EQ(fit.width, row.fit.width);
    EXPECT_EQ(fit.height, row.fit.height);
  }
}

// The offsets are half the spare room, rounded down. For 40 × 10 in 48 they are 8 / 2 = 4 and 38 /
// 2 = 19; for 17 in 24 the spare 7 leaves 3 before and 4 after; for a height of 9 in 256 the spare
// 247 leaves 123 above and 124 below.
TEST(SavePicture, IconIsCentredOnTransparency) {
  static const struct {
    uint32_t w, h;
    uint32_t side, x, y, inner_w, inner_h;
  } rows[] = {
      {40, 10, 48, 4, 19, 40, 10},
      {16, 16, 16, 0, 0, 16, 16},
      {17, 17, 24, 3, 3, 17, 17},
      {300, 10, 256, 0, 123, 256, 9},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << " x " << row.h);
    // Opaque red everywhere, so the icon's opaque pixels are exactly the picture's.
    std::vector<uint8_t> red(static_cast<size_t>(row.w) * row.h * 3);
    for (size_t i = 0; i < red.size(); i += 3)
      red[i] = 255;
    const Picture in = testing::from_bytes(row.w, row.h, PixelLayout::rgb8, red);
    // The width alone tells the files apart, so two rows of equal width would collide.
    const auto path = dir / ("icon" + std::to_string(row.w) + ".ico");
    ASSERT_TRUE(save_picture(in, path, Format::ico, {}));
    Result<Picture> back = open_picture(path);
    ASSERT_TRUE(back) << error_text(back.error());
    ASSERT_EQ(back->width(), row.side);
    ASSERT_EQ(back->height(), row.side);
    for (uint32_t y = 0; y < row.side; ++y) {
      for (uint32_t x = 0; x < row.side; ++x) {
        // The picture covers a half-open range on both axes, so the first column and row past its
        // far edges must already be transparent.
        const bool inside =
            x >= row.x && x < row.x + row.inner_w && y >= row.y && y < row.y + row.inner_h;
        const uint8_t* p = back->row(y).data() + 4 * x;
        // An assertion, so that a misplaced picture reports its first wrong pixel and stops
        // instead of listing thousands.
        ASSERT_EQ(p[3] > 0, inside) << "at " << x << ", " << y;
        // Exact red is asked only of pictures stored unscaled; the 300-pixel one has been
        // resampled, so just its coverage is checked.
        if (inside && row.w <= 256) {
          ASSERT_EQ(p[0], 255);
        }
      }
    }
  }
}

// The format comes from the target argument, which is why the path needs no extension. The message
// carries the format's label, not its extension: docx reads as Word.
TEST(SavePicture, FormatsThatAreNotPicturesAreRefused) {
  static const struct {
    Format target;
    const char* message;
  } rows[] = {
      {Format::svg, "Can't save a picture as SVG."},
      {Format::pdf, "Can't save a picture as PDF."},
      {Format::mp4, "Can't save a picture as MP4."},
      {Format::docx, "Can't save a picture as Word."},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.message);
    const auto path = dir / "out";
    Result<std::filesystem::path> saved =
        save_picture(pattern(4, 4, PixelLayout::rgb8), path, row.target, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(error_text(saved.error()), row.message);
    EXPECT_FALSE(std::filesystem::exists(path));
  }
}

TEST(SavePicture, HeicWithoutAnEncoderIsRefused) {
  // Declared before the scope object that uses it, so it is destroyed after that object.
  std::unique_ptr<ImagingPlatform> platform = make_heif_platform({.hevc_encoder = false});
  ScopedImagingPlatform scoped(*platform);
  EXPECT_FALSE(heif_encoder_available());
  ScratchFolder dir;
  // The second attempt shows that the refusal holds on a repeated save, and that the first left
  // nothing at the path.
  for (int attempt = 0; attempt < 2; ++attempt) {
    Result<std::filesystem::path> saved =
        save_picture(pattern(8, 8, PixelLayout::rgb8), dir / "a.heic", Format::heic, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(error_text(saved.error()),
              "Saving HEIC needs the HEIF and HEVC Video extensions from the Microsoft Store.");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.heic"));
  }
}

TEST(SavePicture, HeicWithAnEncoderRoundTrips) {
  // Whether HEIC can be written depends on the system, so a machine with no encoder skips the test
  // instead of failing it.
  if (!heif_encoder_available()) GTEST_SKIP() << "this system has no HEVC encoder";
  ScratchFolder dir;
  for (PixelLayout layout : {PixelLayout::rgb8, PixelLayout::rgba8}) {
    SCOPED_TRACE(layout_name(layout));
    const Picture in = pattern(64, 40, layout);
    OutputSettings settings;
    settings.quality = 90;
    const auto path = dir / (std::string(layout_name(layout)) + ".heic");
    ASSERT_TRUE(save_picture(in, path, Format::heic, settings));
    Result<Picture> back = open_picture(path);
    ASSERT_TRUE(back) << error_text(back.error());
    EXPECT_EQ(back->layout(), PixelLayout::rgba8);
    // HEIC is read back as rgba8 even when rgb8 was saved, so the input is widened before the
    // comparison.
    EXPECT_LE(testing::mean_difference(*back, *to_rgba8(in)), 4);
  }
}

TEST(SavePicture, EncoderLimitsAreMessages) {
  ScratchFolder dir;
  // libwebp takes at most 16383 pixels a side.
  Result<std::filesystem::path> wide =
      save_picture(pattern(16384, 1, PixelLayout::rgb8), dir / "a.webp", Format::webp, {});
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().kind(), CoreError::Kind::Message);
  OutputSettings loud;
  // Unlike encode_jpeg, which holds 150 to 100, the WebP path reports it as an error.
  loud.quality = 150;
  Result<std::filesystem::path> quality =
      save_picture(pattern(4, 4, PixelLayout::rgb8), dir / "b.webp", Format::webp, loud);
  ASSERT_FALSE(quality);
  EXPECT_EQ(quality.error().kind(), CoreError::Kind::Message);
  // PNG holds 8 or 16 bits a channel, so a float layout is refused, although TIFF accepts the same
  // layout.
  Result<std::filesystem::path> png_float =
      save_picture(pattern(4, 4, PixelLayout::rgb32f), dir / "c.png", Format::png, {});
  ASSERT_FALSE(png_float);
  EXPECT_EQ(png_float.error().kind(), CoreError::Kind::Message);
}

// The small rgb8 picture can be encoded in every format listed, so the absent folder is what makes
// the save fail, and the error kind shows which way the format writes. HEIC is left out of the
// table, since its result would depend on the system's encoder.
TEST(SavePicture, WriteFailuresByFormat) {
  ScratchFolder dir;
  const auto missing = dir / "no such folder";
  static const struct {
    Format target;
    CoreError::Kind kind;
  } rows[] = {
      {Format::jpg, CoreError::Kind::Io},       {Format::webp, CoreError::Kind::Io},
      {Format::avif, CoreError::Kind::Io},      {Format::png, CoreError::Kind::Message},
      {Format::tiff, CoreError::Kind::Message}, {Format::bmp, CoreError::Kind::Message},
      {Format::gif, CoreError::Kind::Message},  {Format::ico, CoreError::Kind::Message},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(format_extension(row.target));
    Result<std::filesystem::path> saved =
        save_picture(pattern(4, 4, PixelLayout::rgb8),
                     missing / ("a." + std::string(format_extension(row.target))), row.target, {});
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), row.kind);
  }
}

// A file at the path (one that appeared after the name was reserved) is never replaced, and a
// save that fails, in encoding or in publishing, leaves no file behind.
TEST(SavePicture, NeverReplacesAndLeavesNothingOnFailure) {
  ScratchFolder dir;
  size_t expected_entries = 0;
  for (Format f : {Format::jpg, Format::png, Format::webp, Format::avif, Format::tiff, Format::bmp,
                   Format::gif, Format::ico}) {
    SCOPED_TRACE(format_extension(f));
    // Stands in for a file that another program put at the path first. Its text is read back after
    // the refused save to show that the content, not just the name, survived.
    const auto taken = dir.write("taken." + std::string(format_extension(f)), "theirs");
    ++expected_entries;
    ASSERT_FALSE(save_picture(pattern(8, 8, PixelLayout::rgb8), taken, f, {}));
    std::ifstream in(taken, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "theirs");
  }
  // Here the encoding fails at a free path, the other way a save can end without a file.
  ASSERT_FALSE(
      save_picture(pattern(4, 4, PixelLayout::rgb32f), dir / "float.png", Format::png, {}));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  // Only the eight planted files may remain. Counting the folder's entries also catches a
  // temporary file left under another name, which checking the target path would miss.
  EXPECT_EQ(entries, expected_entries);
}

// The 16-bit layout with alpha makes jpg, webp, bmp and gif convert or flatten before encoding, so
// a conversion done in place would show up as a changed input. All saves read the same picture,
// and the comparison comes after the last.
TEST(SavePicture, NeverChangesThePicture) {
  const Picture in = pattern(20, 20, PixelLayout::rgba16);
  const Picture copy = in;
  ScratchFolder dir;
  for (Format f : {Format::jpg, Format::png, Format::webp, Format::tiff, Format::bmp, Format::gif,
                   Format::ico}) {
    ASSERT_TRUE(save_picture(in, dir / ("x." + std::string(format_extension(f))), f, {}));
  }
  EXPECT_TRUE(in == copy);
}

}  // namespace
}  // namespace tovik
