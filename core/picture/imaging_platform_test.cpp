#include "core/picture/imaging_platform.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "core/picture/internal/heif.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::ScratchFolder;

TEST(HeifPlatform, EncoderAnswerIsDecidedOnce) {
  std::unique_ptr<ImagingPlatform> off = make_heif_platform({.hevc_encoder = false});
  EXPECT_FALSE(off->can_encode_heic());
  EXPECT_FALSE(off->can_encode_heic());
  const bool on = heif_encoder_available();
  EXPECT_EQ(heif_encoder_available(), on);
  EXPECT_EQ(heif_have_encoder_for_format(heif_compression_HEVC) != 0, on);
}

TEST(HeifPlatform, DecodesToRgbaAndKeepsAlpha) {
  ScratchFolder dir;
  // AVIF is always writable here, so decoding is tested whether or not HEVC is.
  Result<std::vector<uint8_t>> bytes = picture_internal::heif_bytes(
      testing::pattern(20, 10, PixelLayout::rgba8), {heif_compression_AV1, 90, 6});
  ASSERT_TRUE(bytes) << error_text(bytes.error());
  testing::write_all(dir / "a.avif", testing::as_string(*bytes));
  Result<Picture> p = decode_with_platform(dir / "a.avif");
  ASSERT_TRUE(p) << error_text(p.error());
  EXPECT_EQ(p->layout(), PixelLayout::rgba8);
  EXPECT_LE(testing::mean_difference(*p, testing::pattern(20, 10, PixelLayout::rgba8)), 8);
}

TEST(HeifPlatform, AppliesTheDecodingLimit) {
  // The same file with its declared size (the ispe box) raised, refused before anything is
  // decoded: 20000 x 20000 is 1.6 GB of pixels; 9000 x 9000 is 324 MB, but libheif's own RGBA
  // picture is held beside ours while it is copied.
  Result<std::vector<uint8_t>> bytes = picture_internal::heif_bytes(
      testing::pattern(8, 8, PixelLayout::rgb8), {heif_compression_AV1, 50, 9});
  ASSERT_TRUE(bytes);
  ScratchFolder dir;
  for (uint32_t side : {20000u, 9000u}) {
    SCOPED_TRACE(side);
    std::string file = testing::as_string(*bytes);
    const size_t at = file.find("ispe");
    ASSERT_NE(at, std::string::npos);
    const std::string be_side{static_cast<char>(side >> 24), static_cast<char>(side >> 16),
                              static_cast<char>(side >> 8), static_cast<char>(side)};
    file.replace(at + 8, 8, be_side + be_side);
    testing::write_all(dir / "big.avif", file);
    Result<Picture> p = decode_with_platform(dir / "big.avif");
    ASSERT_FALSE(p);
    EXPECT_EQ(error_text(p.error()),
              "Couldn't read big.avif: The picture is too large: opening it would need more than "
              "512 MiB of memory.");
  }
}

TEST(HeifPlatform, DecodedPlaneIsCheckedWithoutOverflow) {
  constexpr int kMax = std::numeric_limits<int>::max();
  struct {
    int width, height, stride;
    bool fits;
  } cases[] = {
      {2, 3, 8, true},
      {2, 3, 16, true},
      {2, 3, 7, false},
      {0, 3, 8, false},
      {2, 0, 8, false},
      {2, 3, -8, false},
      // Four bytes a pixel of a width this large do not fit in an int.
      {kMax / 2, 1, kMax, false},
      {kMax, kMax, kMax, false},
      // Within every row's bytes, but past the decoding limit.
      {16384, 16384, 65536, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(picture_internal::heif_rgba_plane_fits(c.width, c.height, c.stride), c.fits)
        << c.width << " x " << c.height << ", stride " << c.stride;
  }
}

TEST(HeifPlatform, FilesItCannotReadGetTheStoreSentence) {
  ScratchFolder dir;
  const auto path = dir.write("x.heic", "not a heif file");
  Result<Picture> p = decode_with_platform(path);
  ASSERT_FALSE(p);
  EXPECT_EQ(error_text(p.error()),
            "Couldn't read x.heic. HEIC and AVIF need the HEIF and AV1 Video extensions from the "
            "Microsoft Store.");
}

class FakePlatform final : public ImagingPlatform {
 public:
  Result<Picture> decode(const std::filesystem::path&) override {
    return testing::pattern(2, 2, PixelLayout::rgba8);
  }
  bool can_encode_heic() override { return false; }
  Result<std::vector<uint8_t>> encode_heic(const Picture&, uint8_t) override {
    return fail(error_from_message("fake"));
  }
};

TEST(ScopedImagingPlatform, ReplacesAndRestoresTheLayer) {
  ImagingPlatform& before = imaging_platform();
  {
    FakePlatform fake;
    ScopedImagingPlatform scoped(fake);
    EXPECT_EQ(&imaging_platform(), &fake);
    Result<Picture> p = decode_with_platform("anything");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width(), 2u);
  }
  EXPECT_EQ(&imaging_platform(), &before);
}

}  // namespace
}  // namespace tovik

// x265 keeps a few small allocations of its own until the process ends, and so does fontconfig
// (its configuration, loaded once for the fonts a test draws a word with); they are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libx265.so\nleak:libfontconfig.so\n";
}
