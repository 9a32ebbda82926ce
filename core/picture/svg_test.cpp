/*
 * Checks the sizing rule by itself first, then render_svg from file to pixels. The rendering tests
 * write small drawings into a scratch folder of their own, wrapped in a root element by svg(), and
 * look at the size, single pixels or the error text that comes back. The pixel tests pass a target
 * equal to the drawing's side, so drawing units and pixels coincide.
 */
#include "core/picture/svg.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/picture/internal/test_pictures.hpp"
#include "core/picture/save_picture.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::ScratchFolder;

// A drawing is scaled up only when both sides are below the target: 10 x 5 grows by 204.8 to 2048
// x 1024, while 2048 x 1 stays. A NaN or zero side ends as 1, and 600000000 passes through
// unrefused.
TEST(SvgPixelSize, EnlargesSmallDrawingsOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  static const struct {
    float w, h;
    uint32_t width, height;
  } rows[] = {
      {10, 5, 2048, 1024},      {4000, 3000, 4000, 3000},
      {3, 2500.5f, 3, 2501},    {2048, 1, 2048, 1},
      {0.2f, 0.1f, 2048, 1024}, {600000000, 1, 600000000, 1},
      {10, nan, 2048, 1},       {0, 0, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << " x " << row.h);
    const SvgSize size = svg_pixel_size(row.w, row.h, 2048);
    EXPECT_EQ(size.width, row.width);
    EXPECT_EQ(size.height, row.height);
  }
}

// `size` goes in as raw attributes, so a test can give width and height or only a viewBox. The
// xlink prefix must be declared for the linked picture below.
std::string svg(std::string_view size, std::string_view body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
         std::string(size) + ">" + std::string(body) + "</svg>";
}

TEST(RenderSvg, SizesFollowTheRule) {
  static const struct {
    const char* size;
    uint32_t width, height;
  } rows[] = {
      {"width='10' height='5'", 2048, 1024},
      {"width='3' height='2500.5'", 3, 2501},
      {"viewBox='0 0 20 40'", 1024, 2048},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    const auto path = dir.write("a.svg", svg(row.size, ""));
    Result<Picture> p = render_svg(path, kSvgTarget);
    ASSERT_TRUE(p) << error_text(p.error());
    EXPECT_EQ(p->width(), row.width);
    EXPECT_EQ(p->height(), row.height);
    EXPECT_EQ(p->layout(), PixelLayout::rgba8);
  }
}

TEST(RenderSvg, HalfTransparentFillIsStraightened) {
  ScratchFolder dir;
  // Premultiplied, cairo holds (64, 0, 0, 128); straight it is (128, 0, 0, 128).
  const auto path = dir.write(
      "a.svg", svg("width='4' height='4'",
                   "<rect width='4' height='4' fill='rgb(128,0,0)' fill-opacity='0.50196'/>"));
  Result<Picture> p = render_svg(path, 4);
  ASSERT_TRUE(p) << error_text(p.error());
  // The second pixel of the second row. Undoing the premultiplication gives 64 * 255 / 128 =
  // 127.5, so the expected 128 also pins the rounding.
  const uint8_t* px = p->row(1).data() + 4;
  EXPECT_EQ(px[0], 128);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 128);
}

TEST(RenderSvg, LinkedPicturesAreFoundBesideTheFile) {
  ScratchFolder dir;
  std::vector<uint8_t> green(2 * 2 * 3, 0);
  for (size_t i = 1; i < green.size(); i += 3)
    green[i] = 255;
  ASSERT_TRUE(save_picture(testing::from_bytes(2, 2, PixelLayout::rgb8, green), dir / "dot.png",
                           Format::png, {}));
  const auto path = dir.write(
      "a.svg", svg("width='8' height='8'", "<image xlink:href='dot.png' width='8' height='8'/>"));
  Result<Picture> p = render_svg(path, 8);
  ASSERT_TRUE(p) << error_text(p.error());
  // Pixel (4, 4), inside the linked picture; had dot.png not been drawn, green and alpha would not
  // both be 255.
  const uint8_t* px = p->row(4).data() + 16;
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[3], 255);
}

TEST(RenderSvg, Failures) {
  ScratchFolder dir;
  Result<Picture> missing = render_svg(dir / "gone.svg", kSvgTarget);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "Couldn't read gone.svg.");

  Result<Picture> broken = render_svg(dir.write("b.svg", "<svg"), kSvgTarget);
  ASSERT_FALSE(broken);
  // rfind from position 0 matches only at the start, so the parser's own words after the prefix
  // stay free.
  EXPECT_EQ(error_text(broken.error()).rfind("Couldn't read the SVG: ", 0), 0u)
      << error_text(broken.error());

  Result<Picture> wide =
      render_svg(dir.write("w.svg", svg("width='600000000' height='1'", "")), kSvgTarget);
  ASSERT_FALSE(wide);
  EXPECT_EQ(error_text(wide.error()), "The SVG is too large.");
}

}  // namespace
}  // namespace tovik
