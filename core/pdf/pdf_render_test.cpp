#include "core/pdf/pdf_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <mutex>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/Pl_String.hh>

#include "core/pdf/internal/content_text.hpp"
#include "core/pdf/internal/pdf_render_with.hpp"
#include "core/pdf/testing/pdf_checks.hpp"
#include "core/picture/open_picture.hpp"
#include "core/testing/scratch_folder.hpp"

// Weak, so that the test links whether or not a sanitizer provides it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace tovik {
namespace {

using testing::ScratchFolder;

using namespace pdf_testing;
namespace fs = std::filesystem;

const PdfiumLoad kMissing = Unexpected(std::string("The PDF renderer (PDFium) isn't installed."));

#define REQUIRE_RENDERER()                                             \
  if (!init_pdfium_once()) {                                           \
    GTEST_SKIP() << "no PDF renderer: " << init_pdfium_once().error(); \
  }

struct Progress {
  std::mutex lock;
  std::vector<double> values;
};

TaskContext recording(Progress& progress, std::stop_source& stop) {
  auto fn = std::make_shared<const ProgressFn>([&progress](double v) {
    std::lock_guard hold(progress.lock);
    progress.values.push_back(v);
  });
  return TaskContext(std::make_shared<const OutputSettings>(), stop.get_token(), fn);
}

TEST(RenderSize, KeepsProportionsWithinFourTimesTheWidth) {
  const struct {
    double w, h;
    uint32_t width;
    RenderSize want;
  } cases[] = {
      {612, 792, 1224, {1224, 1584}},
      {100, 1000, 200, {80, 800}},  // 200 × 2000 would pass the
                                    // 800 limit
      {595.28, 841.89, 100, {100, 141}},
      {0, 100, 50, {1, 200}},
      {NAN, 100, 50, {1, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(render_size(c.w, c.h, c.width), c.want) << c.w << " x " << c.h;
  }
}

TEST(RenderSize, PictureWidthIsTwicePointsAtLeastSixteen) {
  EXPECT_EQ(picture_width_for(612), 1224u);
  EXPECT_EQ(picture_width_for(5), 16u);
  EXPECT_EQ(picture_width_for(10.25), 21u);
  EXPECT_EQ(picture_width_for(NAN), 16u);
}

TEST(PdfRender, WithoutRendererRenderingIsUnavailableButTextsStillCome) {
  ScratchFolder dir;
  write_pages_pdf(dir / "doc.pdf", {{"BT /F1 12 Tf 72 700 Td (First page) Tj ET"},
                                    {"BT /F1 12 Tf 72 700 Td (Second) Tj ET"}});
  auto picture = pdf_internal::render_pdf_page_with(kMissing, dir / "doc.pdf", 0, 100);
  ASSERT_FALSE(picture);
  EXPECT_EQ(error_text(picture.error()),
            "PDF rendering isn't available: The PDF renderer (PDFium) isn't installed.");
  std::stop_source stop;
  Progress progress;
  auto pictures = pdf_internal::pdf_to_pictures_with(kMissing, dir / "doc.pdf", dir.path(),
                                                     Format::png, recording(progress, stop));
  ASSERT_FALSE(pictures);
  EXPECT_EQ(pictures.error().kind(), CoreError::Kind::PdfUnavailable);

  auto texts = pdf_internal::pdf_page_texts_with(kMissing, dir / "doc.pdf");
  ASSERT_TRUE(texts) << error_text(texts.error());
  EXPECT_EQ(*texts, (std::vector<std::string>{"First page", "Second"}));

  auto missing = pdf_internal::pdf_page_texts_with(kMissing, dir / "none.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text().rfind("Couldn't open none.pdf: ", 0), 0u);
}

std::string deflated(const std::string& data) {
  std::string out;
  Pl_String sink("sink", nullptr, out);
  Pl_Flate flate("deflate", &sink, Pl_Flate::a_deflate);
  flate.write(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  flate.finish();
  return out;
}

TEST(PdfRender, TextsWithoutRendererInflateWithinBounds) {
  ScratchFolder dir;
  // Page 1 compressed; page 2 would inflate past the ceiling (a stream built to grow without
  // end); page 3 plain.
  const std::string bomb = deflated("BT (never) Tj ET" + std::string(size_t{65} << 20, ' '));
  write_raw_pdf(
      dir / "doc.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 6 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents [7 0 R] >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 8 0 R >>",
       stream_object("/Filter /FlateDecode", deflated("BT (squeezed) Tj ET")),
       stream_object("/Filter [/FlateDecode]", bomb), stream_object("", "BT (plain) Tj ET")});
  auto texts = pdf_internal::pdf_page_texts_with(kMissing, dir / "doc.pdf");
  ASSERT_TRUE(texts) << error_text(texts.error());
  EXPECT_EQ(*texts, (std::vector<std::string>{"squeezed", "", "plain"}));
}

TEST(ContentText, FollowsTextOperators) {
  const struct {
    const char* content;
    const char* want;
  } cases[] = {
      {"BT (a) Tj ET BT (b) Tj ET", "a\nb\n"},
      {"BT [(Hel) 20 (lo) -500 (world)] TJ ET", "Hello world\n"},
      {"BT (one) Tj 0 -14 Td (two) Tj T* (three) Tj ET", "one\ntwo\nthree\n"},
      {"BT <48 69> Tj (\\(\\101\\)) Tj ET", "Hi(A)\n"},
      {"BT (caf\\351 \\200) Tj ET", "café €\n"},
      {"BI /W 1 /H 1 ID \x01(x) Tj EI BT (after) Tj ET", "after\n"},
      {"BT (unterminated", ""},
      {"] ] [ TJ Tj ' \" (x", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_internal::content_stream_text(c.content), c.want) << c.content;
  }
}

TEST(PdfRender, RendersPagesAtTheirSizes) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  write_pages_pdf(dir / "tall.pdf", {{"0 0 0 rg 0 0 50 1000 re f", "[0 0 100 1000]"}});
  auto picture = render_pdf_page(dir / "tall.pdf", 0, 200);
  ASSERT_TRUE(picture) << error_text(picture.error());
  EXPECT_EQ(picture->width(), 80u);
  EXPECT_EQ(picture->height(), 800u);
  EXPECT_EQ(picture->layout(), PixelLayout::rgba8);
  // Left half black, right half white.
  const auto row = picture->row(400);
  EXPECT_LT(row[10 * 4], 20);
  EXPECT_GT(row[70 * 4], 235);
  EXPECT_EQ(row[70 * 4 + 3], 255);

  auto past = render_pdf_page(dir / "tall.pdf", 1, 200);
  ASSERT_FALSE(past);
  EXPECT_EQ(error_text(past.error()), "Page 2 doesn't exist.");
  auto huge = render_pdf_page(dir / "tall.pdf", 0x80000000u, 200);
  ASSERT_FALSE(huge);
  EXPECT_EQ(error_text(huge.error()), "Page 2147483649 doesn't exist.");

  write_file(dir / "junk.pdf", "no PDF at all");
  auto junk = render_pdf_page(dir / "junk.pdf", 0, 200);
  ASSERT_FALSE(junk);
  EXPECT_EQ(error_text(junk.error()), "Couldn't open the PDF: junk.pdf isn't a PDF or is damaged.");
}

TEST(PdfRender, HugeMediaBoxIsRefusedWithASentence) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  write_pages_pdf(dir / "huge.pdf", {{"", "[0 0 14400 14400]"}});
  std::stop_source stop;
  Progress progress;
  fs::create_directory(dir / "out");
  auto pictures =
      pdf_to_pictures(dir / "huge.pdf", dir / "out", Format::png, recording(progress, stop));
  ASSERT_FALSE(pictures);
  EXPECT_EQ(error_text(pictures.error()).rfind("Page 1 couldn't be drawn: ", 0), 0u)
      << error_text(pictures.error());
  EXPECT_TRUE(fs::is_empty(dir / "out"));
}

TEST(PdfRender, EveryPageBecomesAPicture) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  write_pages_pdf(dir / "report.pdf", {{"", "[0 0 612 792]"}, {"", "[0 0 5 5]"}, {}});
  std::stop_source stop;
  Progress progress;
  fs::create_directory(dir / "out");
  auto pictures =
      pdf_to_pictures(dir / "report.pdf", dir / "out", Format::png, recording(progress, stop));
  ASSERT_TRUE(pictures) << error_text(pictures.error());
  ASSERT_EQ(pictures->size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*pictures)[i], dir / "out" / ("report page " + std::to_string(i + 1) + ".png"));
  }
  EXPECT_EQ(progress.values, (std::vector<double>{1.0 / 3, 2.0 / 3, 1.0}));
  auto letter = open_picture((*pictures)[0]);
  ASSERT_TRUE(letter);
  EXPECT_EQ(letter->width(), 1224u);
  EXPECT_EQ(letter->height(), 1584u);
  auto tiny = open_picture((*pictures)[1]);
  ASSERT_TRUE(tiny);
  EXPECT_EQ(tiny->width(), 16u);

  stop.request_stop();
  auto cancelled =
      pdf_to_pictures(dir / "report.pdf", dir / "out", Format::png, recording(progress, stop));
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_cancelled());
}

// Drawn one at a time and saved on several threads: each page's picture under its own name, in
// page order, opaque, and with the pixels of the same page drawn alone.
TEST(PdfRender, PagesSavedInParallelKeepTheirNamesAndPixels) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  // Every page a width of its own, so that a picture shows which page it is.
  std::vector<RawPage> pages;
  for (int i = 0; i < 12; ++i) {
    pages.emplace_back(
        "1 0 0 rg 0 0 20 40 re f 0 0 1 rg 20 20 30 30 re f BT /F1 9 Tf 2 60 Td (Page) Tj ET",
        fmt::format("[0 0 {} 100]", 60 + i));
  }
  write_pages_pdf(dir / "many.pdf", pages);
  fs::create_directory(dir / "out");
  std::stop_source stop;
  Progress progress;
  auto pictures =
      pdf_to_pictures(dir / "many.pdf", dir / "out", Format::png, recording(progress, stop));
  ASSERT_TRUE(pictures) << error_text(pictures.error());
  ASSERT_EQ(pictures->size(), 12u);
  for (uint32_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ((*pictures)[i], dir / "out" / fmt::format("many page {}.png", i + 1));
    auto saved = open_picture((*pictures)[i]);
    ASSERT_TRUE(saved) << error_text(saved.error());
    ASSERT_EQ(saved->width(), 2 * (60 + i));
    EXPECT_EQ(saved->layout(), PixelLayout::rgb8);
    auto alone = render_pdf_page(dir / "many.pdf", i, saved->width());
    ASSERT_TRUE(alone) << error_text(alone.error());
    ASSERT_EQ(alone->height(), saved->height());
    auto opaque = convert_layout(*alone, PixelLayout::rgb8);
    ASSERT_TRUE(opaque);
    EXPECT_TRUE(std::ranges::equal(opaque->pixels(), saved->pixels()));
  }
  ASSERT_EQ(progress.values.size(), 12u);
  EXPECT_TRUE(std::ranges::is_sorted(progress.values));
  EXPECT_EQ(progress.values.back(), 1.0);
}

TEST(PdfRender, ReadsBackTheTextOfEachPage) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  write_pages_pdf(dir / "text.pdf", {{"BT /F1 12 Tf 72 700 Td (Hello there) Tj ET"},
                                     {""},
                                     {"BT /F1 12 Tf 72 700 Td (Caf\\351) Tj ET"}});
  auto texts = pdf_page_texts(dir / "text.pdf");
  ASSERT_TRUE(texts) << error_text(texts.error());
  EXPECT_EQ(*texts, (std::vector<std::string>{"Hello there", "", "Café"}));
}

// The bytes the process has allocated and not freed: the sanitizer's count where it runs (its
// allocator stands in for malloc's), else malloc's own.
size_t allocated_bytes() {
  if (&__sanitizer_get_current_allocated_bytes != nullptr) {
    return __sanitizer_get_current_allocated_bytes();
  }
  return mallinfo2().uordblks;
}

// The most memory held, beyond what was held before, while the pages' texts are handed over one
// at a time; the texts are counted, never kept.
size_t peak_while_reading(const fs::path& pdf, uint32_t& pages, size_t& text_bytes,
                          uint64_t most_held, pdf_internal::TextReading& reading) {
  const size_t before = allocated_bytes();
  size_t peak = 0;
  pages = 0;
  text_bytes = 0;
  auto read = pdf_internal::for_each_page_text_with(
      init_pdfium_once(), pdf,
      [&](uint32_t index, std::string_view text) -> Result<void> {
        EXPECT_EQ(index, pages);
        ++pages;
        text_bytes += text.size();
        peak = std::max(peak, allocated_bytes() - std::min(before, allocated_bytes()));
        return {};
      },
      {}, most_held, &reading);
  EXPECT_TRUE(read) << error_text(read.error());
  return peak;
}

// Reading a document's pages through holds at most about what the bound on the reading allows,
// not what all the pages take: the renderer keeps every page it parsed for as long as the
// document is open, so past the bound the document is opened afresh. (The bound is made small
// here so that a test's page counts pass it many times over.)
TEST(PdfRender, PageTextsHoldLittleWhateverThePageCount) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  auto write = [&](const fs::path& path, int count) {
    std::vector<RawPage> pages;
    for (int p = 0; p < count; ++p) {
      std::string contents = "BT /F1 4 Tf 10 780 Td ";
      for (int k = 0; k < 400; ++k)
        contents += fmt::format("(w{}p{}) Tj 0 -1.8 Td ", k, p);
      pages.emplace_back(contents + "ET");
    }
    write_pages_pdf(path, pages);
  };
  write(dir / "short.pdf", 20);
  write(dir / "long.pdf", 200);
  // About what 20 of these pages are estimated to hold.
  const uint64_t bound = 20 * pdf_internal::held_estimate(8 << 10, 1);
  uint32_t short_pages = 0, long_pages = 0;
  size_t short_text = 0, long_text = 0;
  pdf_internal::TextReading short_reading, long_reading;
  const size_t short_peak =
      peak_while_reading(dir / "short.pdf", short_pages, short_text, bound, short_reading);
  const size_t long_peak =
      peak_while_reading(dir / "long.pdf", long_pages, long_text, bound, long_reading);
  EXPECT_EQ(short_pages, 20u);
  EXPECT_EQ(long_pages, 200u);
  EXPECT_GT(long_text, 9 * short_text);
  EXPECT_GE(long_reading.openings, 5u);
  // Ten times the pages: held all at once they take eight to ten times as much.
  EXPECT_LT(long_peak, 3 * short_peak) << short_peak << " " << long_peak;
}

// Reading a long document's texts costs what a short one's does a page: one opening, and about
// as many bytes of the file read by the renderer a page, as long as what the pages hold stays
// within the bound. Opening the document afresh every few pages made every opening read its
// structure again and walk its page tree up to the page it starts at.
TEST(PdfRender, PageTextsCostTheSameAPageWhateverThePageCount) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  auto write = [&](const fs::path& path, int count) {
    std::vector<RawPage> pages;
    for (int p = 0; p < count; ++p)
      pages.emplace_back(fmt::format("BT /F1 12 Tf 72 700 Td (Page {} of {}) Tj ET", p + 1, count));
    write_pages_pdf(path, pages);
  };
  const struct {
    const char* name;
    int pages;
  } cases[] = {{"short.pdf", 100}, {"long.pdf", 1000}};
  std::vector<double> per_page;
  for (const auto& c : cases) {
    write(dir / c.name, c.pages);
    uint32_t pages = 0;
    pdf_internal::TextReading reading;
    auto read = pdf_internal::for_each_page_text_with(
        init_pdfium_once(), dir / c.name,
        [&](uint32_t, std::string_view text) -> Result<void> {
          EXPECT_EQ(text, fmt::format("Page {} of {}", ++pages, c.pages));
          return {};
        },
        {}, pdf_internal::kMostHeldWhileReading, &reading);
    ASSERT_TRUE(read) << error_text(read.error());
    EXPECT_EQ(pages, static_cast<uint32_t>(c.pages));
    EXPECT_EQ(reading.openings, 1u) << c.name;
    per_page.push_back(static_cast<double>(reading.bytes_read) / c.pages);
  }
  for (size_t i = 1; i < per_page.size(); ++i)
    EXPECT_LT(per_page[i], 1.25 * per_page[0]) << cases[i].name << ": " << per_page[i] << " a page";
}

// A sink's failure ends the reading with it; the pages after are not read.
TEST(PdfRender, ASinkFailureEndsThePageTexts) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  write_pages_pdf(dir / "three.pdf", {{"BT /F1 12 Tf 72 700 Td (a) Tj ET"},
                                      {"BT /F1 12 Tf 72 700 Td (b) Tj ET"},
                                      {"BT /F1 12 Tf 72 700 Td (c) Tj ET"}});
  std::vector<std::string> seen;
  auto read = for_each_pdf_page_text(dir / "three.pdf",
                                     [&](uint32_t, std::string_view text) -> Result<void> {
                                       seen.emplace_back(text);
                                       if (seen.size() == 2)
                                         return fail(CoreError::message("full"));
                                       return {};
                                     });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text(), "full");
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
}

TEST(PdfRender, ADamagedPageEndsTheCallNamingIt) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  // The second kid is no page at all.
  write_raw_pdf(
      dir / "bad.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>", "(not a page)"});
  auto texts = pdf_page_texts(dir / "bad.pdf");
  std::stop_source stop;
  Progress progress;
  auto pictures =
      pdf_to_pictures(dir / "bad.pdf", dir.path(), Format::png, recording(progress, stop));
  // The renderer may see one page or two; it must never hand back a shorter result as success.
  if (texts) {
    EXPECT_EQ(texts->size(), 1u);
    ASSERT_TRUE(pictures);
    EXPECT_EQ(pictures->size(), 1u);
  } else {
    EXPECT_EQ(error_text(texts.error()).rfind("Page 2 ", 0), 0u) << error_text(texts.error());
    ASSERT_FALSE(pictures);
    EXPECT_EQ(error_text(pictures.error()).rfind("Page 2 ", 0), 0u);
  }
}

}  // namespace
}  // namespace tovik
