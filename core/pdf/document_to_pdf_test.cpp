/*
 * Checks the PDF writer by the exact drawing operators it leaves on each page, so that a change of
 * size, indent, colour or spacing shows up as a different string. Most tests build blocks with the
 * small helpers and pass them to `written`, which writes a real file, has outside tools check it
 * and hands back the page contents. The remaining tests call the writer directly, to look at the
 * raw objects, the memory and time of a huge text, refused paths and cancelling. They share no
 * state: each test that writes uses scratch folders of its own.
 */
#include "core/pdf/document_to_pdf.hpp"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/pdf/open_pdf.hpp"
#include "core/pdf/testing/pdf_checks.hpp"
#include "core/testing/child_run.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using pdf_testing::page_contents;
using pdf_testing::read_file;
using testing::ScratchFolder;

// The fill colour of body text, headings and code as the writer prints it, with three decimals.
// The expected strings splice it in, so a new body colour is changed here alone.
const std::string kBodyRg = "0.110 0.110 0.140 rg";

// The flags are set independently, so a run can be code and bold at once; LayoutRuns needs that to
// show which one wins.
TextRun styled(std::string text, bool bold, bool italic, bool code = false) {
  TextRun run = plain_run(std::move(text));
  run.bold = bold;
  run.italic = italic;
  run.code = code;
  return run;
}

TextRun linked(std::string text, std::string target) {
  TextRun run = plain_run(std::move(text));
  run.link = std::move(target);
  return run;
}

// The level is passed on as given, so a test can ask for one beyond 6.
Block heading(uint8_t level, std::string text) {
  return block::Heading{level, {plain_run(std::move(text))}};
}
Block paragraph(std::string text) {
  return block::Paragraph{{plain_run(std::move(text))}};
}

// Writes the blocks, checks the file with qpdf and pdftoppm, and gives each page's contents.
std::vector<std::string> written(const std::vector<Block>& blocks) {
  // The folder is local to the call, so callers get the contents as strings and no path to the
  // file.
  ScratchFolder dir;
  const auto path = dir / "out.pdf";
  // The checks below are EXPECT and not ASSERT because gtest's ASSERT macros return without a
  // value, which a function with a result can't do. After a failed write the later steps therefore
  // still run and add failures of their own.
  auto result = document_to_pdf(blocks, path, standalone_context({}));
  EXPECT_TRUE(result.has_value()) << error_text(result.error());
  auto check = pdf_testing::qpdf_check(path);
  EXPECT_EQ(check.status, 0) << check.output;
  auto pages = page_contents(path);
  // A second, independent count: the pages that pdftoppm draws must match the pages whose contents
  // were read.
  EXPECT_EQ(pdf_testing::render_pages(path, dir / "pictures"), static_cast<int>(pages.size()));
  return pages;
}

// A4 is 841.89 high and the margin 64, so y starts at 777.89. The title's baseline is 1.3 × 22
// lower, at 749.29. Then come 0.35 × 22 = 7.7 of space and the paragraph's line of 1.45 × 10.5 =
// 15.225, which gives 726.365, printed as 726.36.
TEST(DocumentToPdfTest, HeadingAndParagraph) {
  ScratchFolder dir;
  const auto path = dir / "doc.pdf";
  // The inner braces make a temporary array that the span only borrows. It lives until the end of
  // the full expression, which is long enough because the call blocks.
  ASSERT_TRUE(
      document_to_pdf({{heading(1, "Title"), paragraph("Hello")}}, path, standalone_context({})));
  EXPECT_EQ(page_contents(path),
            (std::vector<std::string>{"BT 64.00 749.29 Td /F2 22.00 Tf " + kBodyRg +
                                      " (Title) Tj ET\n"
                                      "BT 64.00 726.36 Td /F1 10.50 Tf " +
                                      kBodyRg + " (Hello) Tj ET\n"}));

  // The contents above were read back through a PDF reader; here the raw bytes are searched, so
  // the object numbers and the spelling of each dictionary matter. The five fonts take objects 2
  // to 6 and are written even though this document uses just F1 and F2. The page list, object 1,
  // points forward to the page, object 9. Object 8, the page's contents, is matched only up to the
  // start of its dictionary.
  const std::string bytes = read_file(path);
  for (const char* object : {
           "1 0 obj\n<< /Type /Pages /Kids [9 0 R] /Count 1 >>",
           "2 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
           "/WinAnsiEncoding >>",
           "3 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding "
           "/WinAnsiEncoding >>",
           "4 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Oblique /Encoding "
           "/WinAnsiEncoding >>",
           "5 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-BoldOblique /Encoding "
           "/WinAnsiEncoding >>",
           "6 0 obj\n<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding "
           "/WinAnsiEncoding >>",
           "7 0 obj\n<< /Font << /F1 2 0 R /F2 3 0 R /F3 4 0 R /F4 5 0 R /F5 6 0 R >> >>",
           "8 0 obj\n<<",
           "9 0 obj\n<< /Type /Page /Parent 1 0 R /Contents 8 0 R /Resources 7 0 R /MediaBox [0 "
           "0 595.28 841.89] >>",
           "10 0 obj\n<< /Type /Catalog /Pages 1 0 R >>",
           "11 0 obj\n<< /Producer (Tovik) >>",
       }) {
    EXPECT_NE(bytes.find(object), std::string::npos) << object;
  }
  EXPECT_TRUE(bytes.starts_with("%PDF-1.7\n"));
  auto check = pdf_testing::qpdf_check(path);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(pdf_testing::render_pages(path, dir / "pictures"), 1);
}

// A break ends the current page even when that page is still empty, so a leading break or a second
// one in a row leaves a blank page. A break with nothing after it adds no page: "a" and a break
// make one page, and a lone break makes the same single blank page as an empty document.
TEST(DocumentToPdfTest, PageBreaks) {
  const Block br = block::PageBreak{};
  struct {
    const char* name;
    std::vector<Block> blocks;
    std::vector<bool> blank;  // per page: whether its contents are empty
  } cases[] = {
      {"nothing", {}, {true}},
      {"first block a break", {br, paragraph("a")}, {true, false}},
      {"two breaks in a row", {paragraph("a"), br, br, paragraph("b")}, {false, true, false}},
      {"final break", {paragraph("a"), br}, {false}},
      {"only a break", {br}, {true}},
  };
  for (const auto& c : cases) {
    const auto pages = written(c.blocks);
    // ASSERT, because the loop below indexes `blank` by page and would read past its end if there
    // were too many pages.
    ASSERT_EQ(pages.size(), c.blank.size()) << c.name;
    for (size_t i = 0; i < pages.size(); ++i) {
      EXPECT_EQ(pages[i].empty(), c.blank[i]) << c.name << ", page " << i;
    }
  }
}

TEST(DocumentToPdfTest, HeadingSpacing) {
  // After a break the heading still has 0.7 × 17 above it: 777.89 − 11.9 − 22.1 = 743.89.
  auto pages = written({paragraph("a"), block::PageBreak{}, heading(2, "Next")});
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1], "BT 64.00 743.89 Td /F2 17.00 Tf " + kBodyRg + " (Next) Tj ET\n");

  // Levels beyond 6 are set at 11 points.
  pages = written({heading(9, "Small")});
  // As the document's first block, the heading gets no space above: 777.89 − 1.3 × 11 = 763.59.
  EXPECT_EQ(pages[0], "BT 64.00 763.59 Td /F2 11.00 Tf " + kBodyRg + " (Small) Tj ET\n");
}

TEST(DocumentToPdfTest, HeadingNearTheBottomStartsANewPage) {
  std::vector<Block> blocks;
  for (int i = 0; i < 30; ++i)
    blocks.push_back(paragraph("line"));
  // 30 paragraphs leave y at 777.89 − 30 × 22.225 = 111.14; 0.7 × 22 lower it is 95.74, and
  // three times the size below that falls under the margin of 64.
  blocks.push_back(heading(1, "Late"));
  const auto pages = written(blocks);
  ASSERT_EQ(pages.size(), 2u);
  // A heading moved here for lack of room leaves its 0.7 × 22 behind: 777.89 − 28.6 = 749.29. That
  // differs from a heading after a page break, which keeps the space.
  EXPECT_EQ(pages[1], "BT 64.00 749.29 Td /F2 22.00 Tf " + kBodyRg + " (Late) Tj ET\n");
}

TEST(DocumentToPdfTest, ListMarkers) {
  // Marker and text are separate text objects on one baseline, the marker at 64 + 2 and the text
  // at 82 whatever the marker's width. Items stand closer than paragraphs, 15.225 + 3 apart:
  // 762.665 − 18.225 = 744.44. The dot is the octal escape \225, the bullet in WinAnsiEncoding.
  const auto pages = written({block::ListItem{12, {plain_run("twelve")}},
                              block::ListItem{std::nullopt, {plain_run("dot")}}});
  EXPECT_EQ(pages[0],
            "BT /F1 10.50 Tf 0.2 0.2 0.25 rg 66.00 762.66 Td (12.) Tj ET\n"
            "BT 82.00 762.66 Td /F1 10.50 Tf " +
                kBodyRg +
                " (twelve) Tj ET\n"
                "BT /F1 10.50 Tf 0.2 0.2 0.25 rg 66.00 744.44 Td (\\225) Tj ET\n"
                "BT 82.00 744.44 Td /F1 10.50 Tf " +
                kBodyRg + " (dot) Tj ET\n");
}

// Quote text is italic, so the bold run comes out in F4, bold oblique, and the link changes the
// colour but not the font. The bar follows the text because its height is known only once the text
// is set. Expect the printed digits: 762.665 appears as 762.66, but the height 15.225 as 15.23.
TEST(DocumentToPdfTest, QuoteWithBarAndLink) {
  const auto pages =
      written({block::Quote{{plain_run("Said "), linked("here", "https://example.com"),
                             styled(" loudly", true, false)}}});
  // y goes from 777.89 to 762.665; the bar runs from y − 3 for the quote's height.
  EXPECT_EQ(pages[0],
            "BT 80.00 762.66 Td /F3 10.50 Tf 0.330 0.330 0.380 rg (Said ) Tj "
            "/F3 10.50 Tf 0.290 0.270 0.950 rg (here) Tj "
            "/F4 10.50 Tf 0.330 0.330 0.380 rg ( loudly) Tj ET\n"
            "q 0.36 0.36 1 rg 64.00 759.66 2.5 15.23 re f Q\n");
}

TEST(DocumentToPdfTest, QuoteEndingHigherOnANewPageHasNoBar) {
  std::vector<Block> blocks;
  for (int i = 0; i < 31; ++i)
    blocks.push_back(paragraph("line"));
  // 31 paragraphs leave y at 88.915: the quote's first line still fits there, its second goes
  // to the top of the next page, where the quote ends higher than it began.
  blocks.push_back(block::Quote{{plain_run("first\nsecond")}});
  // The first line's baseline is 88.915 − 15.225 = 73.69, above the margin of 64; the second would
  // be at 58.465, below it.
  const auto pages = written(blocks);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].find(" re f Q"), std::string::npos) << pages[1];
  EXPECT_NE(pages[1].find("(second)"), std::string::npos);
}

// Each line moves down 1.5 × 9 = 13.5 and draws its band before its text, since a later fill would
// cover the letters. The band reaches 6 past the text area on both sides: from 58, and 467.28 + 12
// = 479.28 wide. A tab becomes four spaces, and the empty line in the middle keeps its band
// without a text object.
TEST(DocumentToPdfTest, CodeLines) {
  const auto pages = written({block::Code{"\tx = 1\n\nend"}});
  const std::string band = "q 0.955 0.955 0.97 rg 58.00 ";
  EXPECT_EQ(pages[0], band +
                          "764.39 479.28 13.50 re f Q\n"
                          "BT 64.00 764.39 Td /F5 9.00 Tf " +
                          kBodyRg + " (    x = 1) Tj ET\n" + band + "750.89 479.28 13.50 re f Q\n" +
                          band +
                          "737.39 479.28 13.50 re f Q\n"
                          "BT 64.00 737.39 Td /F5 9.00 Tf " +
                          kBodyRg + " (end) Tj ET\n");
}

TEST(DocumentToPdfTest, EmptyCodeIsOneBand) {
  const auto pages = written({block::Code{""}});
  EXPECT_EQ(pages[0], "q 0.955 0.955 0.97 rg 58.00 764.39 479.28 13.50 re f Q\n");
}

TEST(DocumentToPdfTest, Rule) {
  const auto pages = written({paragraph("a"), block::Rule{}, paragraph("b")});
  // After "a": 777.89 − 15.225 − 7 = 755.665; the rule is 8 lower, the next text 12 + 15.225.
  EXPECT_EQ(pages[0], "BT 64.00 762.66 Td /F1 10.50 Tf " + kBodyRg +
                          " (a) Tj ET\n"
                          "q 0.8 0.8 0.85 RG 0.75 w 64.00 747.66 m 531.28 747.66 l S Q\n"
                          "BT 64.00 720.44 Td /F1 10.50 Tf " +
                          kBodyRg + " (b) Tj ET\n");
}

// A heading's own bold is added to each run's style: the italic run becomes bold oblique, while
// code stays plain Courier at the heading's size. Parentheses are escaped because they delimit a
// PDF string.
TEST(DocumentToPdfTest, StylesInsideAHeading) {
  const auto pages =
      written({block::Heading{3,
                              {styled("Bold ", true, false), styled("slanted ", false, true),
                               styled("x()", false, false, true)}}});
  EXPECT_EQ(pages[0], "BT 64.00 759.69 Td /F2 14.00 Tf " + kBodyRg +
                          " (Bold ) Tj "
                          "/F4 14.00 Tf " +
                          kBodyRg +
                          " (slanted ) Tj "
                          "/F5 14.00 Tf " +
                          kBodyRg + " (x\\(\\)) Tj ET\n");
}

TEST(DocumentToPdfTest, LongDocumentFillsPages) {
  std::vector<Block> blocks;
  std::string words;
  for (int i = 0; i < 60; ++i)
    words += "word\u00e9 \u20ac ";
  // Each paragraph has 60 × 8 = 480 characters, about six lines, so 80 of them need some 480
  // lines, or more than ten pages at 46 lines each. The bound of 5 leaves room for changes in
  // spacing.
  for (int i = 0; i < 80; ++i)
    blocks.push_back(paragraph(words));
  const auto pages = written(blocks);
  EXPECT_GT(pages.size(), 5u);
  for (const auto& page : pages)
    EXPECT_FALSE(page.empty());
}

// A paragraph of many megabytes is set as it is read: the writer holds a line and the finished
// pages (compressed), never a copy of the words, so its memory is a fraction of the text and its
// time grows with it in step. Measured in a child so that the peak is this work's alone.
TEST(DocumentToPdfTest, LongParagraphIsWrittenInLittleMemory) {
#ifdef __SANITIZE_ADDRESS__
  // The address checker holds freed blocks back before reusing them (256 MiB by default), and
  // each page's compressor frees a few hundred KiB.
  constexpr long kFreedHeldBack = 256L << 20;
#else
  constexpr long kFreedHeldBack = 0;
#endif
  constexpr size_t kTextBytes = 8 << 20;
  std::string words;
  // The loop stops once the size is reached, and its longest piece has 11 bytes, so the text
  // overshoots by at most 10 and never outgrows the reserve.
  words.reserve(kTextBytes + 16);
  for (uint32_t i = 0; words.size() < kTextBytes; ++i)
    words += (i % 7 == 0 ? "paragraphs " : i % 3 == 0 ? "of " : "words ");
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"words", std::move(words)},
      {"one word cut into lines", std::string(kTextBytes, 'x')},
  };
  ScratchFolder dir;
  for (const auto& c : cases) {
    // Built before the child starts, so the copy of the text isn't part of the work done there.
    const std::vector<Block> blocks = {paragraph(c.text)};
    const auto path = dir / (std::string(c.name) + ".pdf");
    // The child answers with a string, either the page count or an error's text. Its limit of 120
    // is well above the 40 seconds checked below, so a run that is merely too slow still finishes
    // and fails with its figures.
    const auto run = testing::run_in_child(
        [&]() -> std::string {
          auto written = document_to_pdf(blocks, path, standalone_context({}));
          if (!written) return error_text(written.error());
          auto pages = pdf_page_count(path);
          return pages ? std::to_string(*pages) : error_text(pages.error());
        },
        120);
    ASSERT_TRUE(run.finished) << c.name;
    // About 46 lines of 90 characters a page; the bounds only catch lost or repeated text.
    const size_t pages = std::stoul(run.report);
    // For 8 MiB the bounds are about 1398 and 2796 pages; 46 × 90 = 4140 characters a page gives
    // about 2026.
    EXPECT_GT(pages, kTextBytes / 6000) << c.name;
    EXPECT_LT(pages, kTextBytes / 3000) << c.name;
    EXPECT_LT(run.grown_kib() * 1024, static_cast<long>(4 * kTextBytes) + kFreedHeldBack) << c.name;
    EXPECT_LT(run.cpu_seconds, 40) << c.name;
    RecordProperty(std::string(c.name) + " grown KiB", std::to_string(run.grown_kib()));
    RecordProperty(std::string(c.name) + " CPU ms", std::to_string(run.cpu_seconds * 1000));
  }
}

// Code wins over bold, italic and `force_bold` alike, since the layout uses one Courier face. A
// link replaces the colour passed in and leaves the font alone.
TEST(DocumentToPdfTest, LayoutRuns) {
  const Rgb grey{0.5, 0.5, 0.5};
  const Rgb link{0.29, 0.27, 0.95};
  struct {
    TextRun run;
    bool force_bold;
    StandardFont font;
    Rgb colour;
  } cases[] = {
      {plain_run("a"), false, StandardFont::helvetica, grey},
      {plain_run("a"), true, StandardFont::helvetica_bold, grey},
      {styled("a", true, false), false, StandardFont::helvetica_bold, grey},
      {styled("a", false, true), false, StandardFont::helvetica_oblique, grey},
      {styled("a", false, true), true, StandardFont::helvetica_bold_oblique, grey},
      {styled("a", true, true, true), true, StandardFont::courier, grey},
      {linked("a", "x"), false, StandardFont::helvetica, link},
  };
  for (const auto& c : cases) {
    const auto runs = layout_runs(std::span(&c.run, 1), c.force_bold, grey);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].text, "a");
    EXPECT_EQ(runs[0].font, c.font) << static_cast<int>(c.font);
    EXPECT_EQ(runs[0].colour, c.colour) << static_cast<int>(c.font);
  }
}

TEST(DocumentToPdfTest, UnwritablePathIsAnIoError) {
  ScratchFolder dir;
  // Even without blocks there is a blank page to write, so the missing parent folder is reached
  // and reported.
  auto result = document_to_pdf({}, dir / "missing" / "out.pdf", standalone_context({}));
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind(), CoreError::Kind::Io);
}

TEST(DocumentToPdfTest, NeverReplacesAndStopsWhenCancelled) {
  ScratchFolder dir;
  const auto taken = dir / "taken.pdf";
  std::ofstream(taken) << "someone else's";
  auto refused = document_to_pdf({{paragraph("Hello")}}, taken, standalone_context({}));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().io_code(), std::errc::file_exists);
  std::stop_source stop;
  // Stopped before the call begins, so the first test of the token already ends it.
  stop.request_stop();
  auto cancelled = document_to_pdf({{paragraph("Hello")}}, dir / "cancelled.pdf",
                                   TaskContext(nullptr, stop.get_token(), nullptr));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_TRUE(cancelled.error().is_cancelled());
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
    ++entries;
  // Only taken.pdf may be left: neither the refused nor the cancelled call leaves a result or a
  // temporary file behind.
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace tovik
