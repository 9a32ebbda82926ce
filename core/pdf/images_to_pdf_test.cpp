/*
 * Checks how pictures become PDF pages, first the page arithmetic alone and then whole documents
 * written to a scratch folder. The fixture paints small PNG files, hands out task contexts that
 * record progress in reported_ and can be stopped through stop_, and has finished documents
 * checked by qpdf and rendered. The tests read the output as raw bytes, parsed objects, page
 * contents or rendered pixels. Where a picture cannot be read or the task is cancelled, they also
 * require that no output file exists.
 */
#include "core/pdf/images_to_pdf.hpp"

#include <cmath>
#include <limits>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "core/pdf/testing/pdf_checks.hpp"
#include "core/picture/flatten.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using pdf_testing::page_contents;
using pdf_testing::read_file;
using testing::ScratchFolder;

// In the first row the picture is wider than high, so the A4 page lies on its side, and 36 off
// each edge leaves 769.89 × 523.28. The scale is the smaller of 769.89 / 1000 and 523.28 / 500, so
// the picture becomes 769.890 × 384.945. Half the height left over, (595.28 − 384.945) / 2, is the
// 105.167 in the expected operator.
TEST(PlacePictureTest, PagesAndRectangles) {
  // NaN fails every comparison, so a plain clamp would let it through; the last row expects it to
  // count as no margin.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct {
    uint32_t w, h;
    PageSize size;
    // With PageSize::fit the margin is added around the picture: 200 + 2 × 10 = 220. On a fixed
    // page it is taken from the room inside: 500 is held to 144, which leaves 612 − 2 × 144 = 324
    // for the width.
    double margin;
    double page_w, page_h;
    const char* contents;
  } cases[] = {
      {1000, 500, PageSize::a4, 36, 841.89, 595.28,
       "q 769.890 0 0 384.945 36.000 105.167 cm /Im0 Do Q"},
      {300, 300, PageSize::fit, 0, 300, 300, "q 300.000 0 0 300.000 0.000 0.000 cm /Im0 Do Q"},
      {100, 50, PageSize::letter, 0, 792, 612, "q 792.000 0 0 396.000 0.000 108.000 cm /Im0 Do Q"},
      {200, 100, PageSize::fit, 10, 220, 120, "q 200.000 0 0 100.000 10.000 10.000 cm /Im0 Do Q"},
      {400, 400, PageSize::a4, 0, 595.28, 841.89,
       "q 595.280 0 0 595.280 0.000 123.305 cm /Im0 Do Q"},
      {50, 100, PageSize::letter, 72, 612, 792,
       "q 324.000 0 0 648.000 144.000 72.000 cm /Im0 Do Q"},
      // The margin is held to 0…144, so a page never has a negative free area.
      {100, 100, PageSize::fit, -50, 100, 100, "q 100.000 0 0 100.000 0.000 0.000 cm /Im0 Do Q"},
      {100, 100, PageSize::letter, 500, 612, 792,
       "q 324.000 0 0 324.000 144.000 234.000 cm /Im0 Do Q"},
      {10, 10, PageSize::fit, nan, 10, 10, "q 10.000 0 0 10.000 0.000 0.000 cm /Im0 Do Q"},
  };
  for (const auto& c : cases) {
    const auto place = place_picture(c.w, c.h, c.size, c.margin);
    // Page sizes are compared exactly, without a tolerance. The contents string goes into the
    // message because it tells the rows apart.
    EXPECT_EQ(place.page_width, c.page_w) << c.contents;
    EXPECT_EQ(place.page_height, c.page_h) << c.contents;
    EXPECT_EQ(picture_page_contents(place), c.contents);
  }
}

class ImagesToPdfTest : public ::testing::Test {
 protected:
  // A w × h rgba8 picture saved as PNG: opaque red, or fully transparent.
  std::filesystem::path picture(const std::string& name, uint32_t w, uint32_t h,
                                bool transparent = false) {
    // The cast comes first so that the product is computed in size_t and not in 32 bits. All zeros
    // is transparent black, so a page that ignored alpha would come out black and not white.
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 4, 0);
    if (!transparent) {
      for (size_t i = 0; i < pixels.size(); i += 4)
        pixels[i] = 255, pixels[i + 3] = 255;
    }
    auto made = Picture::from_pixels(w, h, PixelLayout::rgba8, std::move(pixels));
    EXPECT_TRUE(made.has_value());
    const auto path = dir_ / name;
    EXPECT_TRUE(save_picture(*made, path, Format::png, OutputSettings{}));
    return path;
  }

  // The stop token and the progress callback belong to this fixture, so a context is only good for
  // the length of its test.
  TaskContext context(uint8_t quality = 85) {
    OutputSettings settings;
    settings.quality = quality;
    return TaskContext(std::make_shared<const OutputSettings>(settings), stop_.get_token(),
                       std::make_shared<const ProgressFn>([this](double f) { progress(f); }));
  }

  // Checks the file with qpdf and pdftoppm and gives the number of pages rendered.
  int checked_pages(const std::filesystem::path& pdf) {
    auto check = pdf_testing::qpdf_check(pdf);
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function gives an
    // int. Rendering goes ahead even when qpdf complains.
    EXPECT_EQ(check.status, 0) << check.output;
    // The folder is named after the file's stem: clear.pdf is rendered into "clear pages", where
    // TransparencyBecomesWhite looks for its page.
    return pdf_testing::render_pages(pdf, dir_ / (pdf.stem().native() + " pages"));
  }

  void progress(double fraction) { reported_.push_back(fraction); }

  ScratchFolder dir_;
  std::stop_source stop_;
  // One entry for each progress call, in order, so its size is also the number of calls.
  std::vector<double> reported_;
};

TEST_F(ImagesToPdfTest, OnePictureObjects) {
  const auto png = picture("red.png", 300, 300);
  const auto out = dir_ / "red.pdf";
  const std::filesystem::path paths[] = {png};
  ASSERT_TRUE(images_to_pdf(paths, PageSize::fit, 0, out, context()));

  const std::string bytes = read_file(out);
  EXPECT_TRUE(bytes.starts_with("%PDF-1.7\n"));
  // The numbering is part of what is checked: page tree, picture, contents and page, then catalog
  // and producer. Length 46 counts the characters of the contents line without the line break
  // before endstream. The picture's length is left open, since it depends on the JPEG encoder.
  for (const char* object : {
           "1 0 obj\n<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
           "2 0 obj\n<< /Type /XObject /Subtype /Image /Width 300 /Height 300 /ColorSpace "
           "/DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ",
           "3 0 obj\n<< /Length 46 >>\nstream\nq 300.000 0 0 300.000 0.000 0.000 cm /Im0 Do "
           "Q\nendstream",
           "4 0 obj\n<< /Type /Page /Parent 1 0 R /Contents 3 0 R /Resources << /XObject << /Im0 "
           "2 0 R >> >> /MediaBox [0 0 300 300] >>",
           "5 0 obj\n<< /Type /Catalog /Pages 1 0 R >>",
           "6 0 obj\n<< /Producer (Tovik) >>",
       }) {
    EXPECT_NE(bytes.find(object), std::string::npos) << object;
  }
  EXPECT_EQ(checked_pages(out), 1);
  EXPECT_EQ(reported_, std::vector<double>{1.0});
}

TEST_F(ImagesToPdfTest, PagesInOrderWithTheirSizes) {
  // Three different shapes, so that a changed order shows in the contents. The second is scaled by
  // the smaller of 612 / 50 = 12.24 and 792 / 80 = 9.9, giving 495 × 792, and (612 − 495) / 2 =
  // 58.5 centres it. The square takes the upright page.
  const std::filesystem::path paths[] = {picture("wide.png", 100, 50), picture("tall.png", 50, 80),
                                         picture("square.png", 60, 60)};
  const auto out = dir_ / "three.pdf";
  ASSERT_TRUE(images_to_pdf(paths, PageSize::letter, 0, out, context()));
  EXPECT_EQ(page_contents(out),
            (std::vector<std::string>{"q 792.000 0 0 396.000 0.000 108.000 cm /Im0 Do Q",
                                      "q 495.000 0 0 792.000 58.500 0.000 cm /Im0 Do Q",
                                      "q 612.000 0 0 612.000 0.000 90.000 cm /Im0 Do Q"}));
  QPDF qpdf;
  qpdf.processFile(out.c_str());
  std::vector<std::string> boxes;
  for (auto page : qpdf.getAllPages())
    boxes.push_back(page.getKey("/MediaBox").unparse());
  EXPECT_EQ(boxes,
            (std::vector<std::string>{"[ 0 0 792 612 ]", "[ 0 0 612 792 ]", "[ 0 0 612 792 ]"}));
  EXPECT_EQ(checked_pages(out), 3);
  ASSERT_EQ(reported_.size(), 3u);
  // The fraction is pictures done over pictures in all, so the first of three reports is a third.
  EXPECT_DOUBLE_EQ(reported_[0], 1.0 / 3);
  EXPECT_DOUBLE_EQ(reported_[2], 1.0);
}

// The expected bytes come from flattening the same picture onto white and encoding it at the
// quality in `used`. A setting of 40 must therefore give the very stream that 70 gives, while 90
// is used as it is.
TEST_F(ImagesToPdfTest, JpegQualityHasAFloorOf70) {
  const auto png = picture("red.png", 64, 48);
  auto flat = flatten_onto(*open_picture(png), kWhite);
  ASSERT_TRUE(flat.has_value());
  struct {
    uint8_t setting, used;
  } cases[] = {{40, 70}, {0, 70}, {70, 70}, {90, 90}};
  for (const auto& c : cases) {
    const auto out = dir_ / ("q" + std::to_string(c.setting) + ".pdf");
    const std::filesystem::path paths[] = {png};
    ASSERT_TRUE(images_to_pdf(paths, PageSize::fit, 0, out, context(c.setting)));
    QPDF qpdf;
    qpdf.processFile(out.c_str());
    // Object 2 is the picture, as OnePictureObjects establishes. Its data are taken undecoded, so
    // the JPEG bytes themselves are compared.
    auto raw = qpdf.getObjectByID(2, 0).getRawStreamData();
    const auto expected = encode_jpeg(*flat, c.used);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(std::vector<uint8_t>(raw->getBuffer(), raw->getBuffer() + raw->getSize()), *expected)
        << int{c.setting};
  }
}

TEST_F(ImagesToPdfTest, TransparencyBecomesWhite) {
  const std::filesystem::path paths[] = {picture("clear.png", 40, 40, true)};
  const auto out = dir_ / "clear.pdf";
  ASSERT_TRUE(images_to_pdf(paths, PageSize::fit, 0, out, context()));
  ASSERT_EQ(checked_pages(out), 1);
  auto rendered = open_picture(dir_ / "clear pages" / "page-1.png");
  ASSERT_TRUE(rendered.has_value()) << error_text(rendered.error());
  auto rgb = to_rgb8(*rendered);
  ASSERT_TRUE(rgb.has_value());
  // JPEG coding is lossy, so values slightly under 255 still count as white.
  for (uint8_t v : rgb->pixels())
    ASSERT_GE(v, 250);
}

TEST_F(ImagesToPdfTest, CancelStopsBeforeTheNextPicture) {
  // The third path does not exist: opening it would fail otherwise than with Cancelled.
  const auto a = picture("a.png", 8, 8);
  const std::filesystem::path paths[] = {a, a, dir_ / "missing.png", a, a};
  const auto out = dir_ / "cancelled.pdf";
  TaskContext ctx(std::make_shared<const OutputSettings>(), stop_.get_token(),
                  std::make_shared<const ProgressFn>([this](double f) {
                    reported_.push_back(f);
                    // The stop is requested from inside the second report, so the token has to be
                    // looked at after that report and before the third picture is opened.
                    if (reported_.size() == 2) stop_.request_stop();
                  }));
  auto result = images_to_pdf(paths, PageSize::a4, 0, out, ctx);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_EQ(reported_.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ImagesToPdfTest, UnreadablePictureEndsWithItsError) {
  // The first picture is readable, so the failure comes after work has begun. The error has to
  // equal the one open_picture gives for the same path.
  const std::filesystem::path paths[] = {picture("a.png", 8, 8), dir_ / "gone.png"};
  const auto out = dir_ / "failed.pdf";
  auto result = images_to_pdf(paths, PageSize::fit, 0, out, context());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), open_picture(dir_ / "gone.png").error());
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(ImagesToPdfTest, NoPicturesGiveAnEmptyDocument) {
  const auto out = dir_ / "empty.pdf";
  // An empty list is a success: the result has no pages and qpdf still accepts it.
  ASSERT_TRUE(images_to_pdf({}, PageSize::fit, 0, out, context()));
  auto check = pdf_testing::qpdf_check(out);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_TRUE(page_contents(out).empty());
}

TEST_F(ImagesToPdfTest, UnwritableOutputIsAnIoError) {
  const std::filesystem::path paths[] = {picture("a.png", 8, 8)};
  // The folder "no" is never created, so it is the writing that fails and not the reading of the
  // picture.
  auto result = images_to_pdf(paths, PageSize::fit, 0, dir_ / "no" / "out.pdf", context());
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CoreError::Kind::Io);
}

TEST_F(ImagesToPdfTest, PictureToPdfIsOnePageOfThePicturesSize) {
  const auto out = dir_ / "one.pdf";
  // Odd, unequal sides would reveal a swap of width and height or any rounding of the page.
  ASSERT_TRUE(picture_to_pdf(picture("odd.png", 37, 23), out, context()));
  QPDF qpdf;
  qpdf.processFile(out.c_str());
  std::vector<QPDFObjectHandle> pages = qpdf.getAllPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].getKey("/MediaBox").unparse(), "[ 0 0 37 23 ]");
  EXPECT_EQ(page_contents(out),
            std::vector<std::string>{"q 37.000 0 0 23.000 0.000 0.000 cm /Im0 Do Q"});
  EXPECT_EQ(checked_pages(out), 1);
}

}  // namespace
}  // namespace tovik
