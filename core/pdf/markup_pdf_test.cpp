/*
 * Tests the drawing at two levels. Colours and single marks are compared with exact expected
 * values, without any PDF. The other tests write small PDFs into a scratch folder, mark them up
 * and either read the output back with qpdf or check the error text and that no output exists. The
 * fixtures are kept small enough for the expected coordinates to be worked out by hand.
 */
#include "core/pdf/markup_pdf.hpp"

#include <fstream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/testing/pdf_checks.hpp"
#include "core/testing/raw_pdf.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::ScratchFolder;

using namespace pdf_testing;
namespace fs = std::filesystem;

Mark highlight(uint64_t page, double x, double y, double w, double h, std::string color) {
  return Mark{Mark::Highlight{page, x, y, w, h, std::move(color)}};
}

// The doubles can be compared exactly because the expected values come from the same division by
// 255.0. "#F80" leaves three bytes and is black as a whole, whereas "#zz8000" loses just its first
// pair. In "#é0000" the é takes two bytes, so six remain and the length is accepted, but its pair
// isn't hexadecimal.
TEST(ParseHexColor, Forms) {
  const struct {
    const char* text;
    std::array<double, 3> want;
  } cases[] = {
      {"#FF8000", {1, 128 / 255.0, 0}},  {"FF8000", {1, 128 / 255.0, 0}},
      {"##ff8000", {1, 128 / 255.0, 0}}, {"#F80", {0, 0, 0}},
      {"#zz8000", {0, 128 / 255.0, 0}},  {"#+f+f+f", {15 / 255.0, 15 / 255.0, 15 / 255.0}},
      {"#00ff0080", {0, 1, 0}},          {"#é0000", {0, 0, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_hex_color(c.text), c.want) << c.text;
}

TEST(MarkOperators, ExactlyAsDrawn) {
  const PageFrame letter;  // 612 × 792, unturned
  PageFrame turned = letter;
  // The same highlight is drawn on both frames. Turned, its corners map to (61.2, 79.2) and (91.8,
  // 475.2), so the 0.05 height becomes the 30.60 width and the 0.5 width becomes the 396.00
  // height.
  turned.rotation = 90;
  PageFrame a4{0, 0, 595.28, 841.89, 0};
  // The ink of width 0 shows the floor of 0.20. The -0.0000 in the text matrix is the negated sine
  // of 0, a negative zero that is printed with its sign.
  const struct {
    Mark mark;
    PageFrame frame;
    const char* want;
  } cases[] = {
      {highlight(0, 0.1, 0.1, 0.5, 0.05, "#FF8000"), letter,
       "q /TovikHL gs 1.000 0.502 0.000 rg 61.20 673.20 306.00 39.60 re f Q\n"},
      {highlight(0, 0.1, 0.1, 0.5, 0.05, "#FF8000"), turned,
       "q /TovikHL gs 1.000 0.502 0.000 rg 61.20 79.20 30.60 396.00 re f Q\n"},
      {Mark{Mark::Box{0, 0, 0, 1, 1, "#000000", true}}, letter,
       "q 0.000 0.000 0.000 rg 0.00 0.00 612.00 792.00 re f Q\n"},
      {Mark{Mark::Box{0, 0, 0, 1, 1, "#0000ff", false}}, letter,
       "q 0.000 0.000 1.000 RG 2 w 0.00 0.00 612.00 792.00 re S Q\n"},
      {Mark{Mark::Ink{0, {{0, 0}, {0.5, 0.5}}, "#000000", 0}}, letter,
       "q 0.000 0.000 0.000 RG 0.20 w 1 J 1 j 0.00 792.00 m 306.00 396.00 l S Q\n"},
      {Mark{Mark::Ink{0, {{0.5, 0.5}}, "#000000", 3}}, letter, ""},
      {Mark{Mark::Text{0, 0, 0, 0.05, "", "#000000"}}, letter, ""},
      {Mark{Mark::Text{0, 0.1, 0.1, 0.05, "Hi", "#000000"}}, a4,
       "BT /TovikF 29.76 Tf 0.000 0.000 0.000 rg 1.0000 0.0000 -0.0000 1.0000 59.53 727.94 Tm "
       "(Hi) Tj ET\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mark_operators(c.mark, c.frame), c.want);

  // Three lines with an empty middle one, and a final CR LF that draws no fourth line.
  const std::string text =
      mark_operators(Mark{Mark::Text{0, 0, 0, 0.1, "a\n\nb\r\n", "#000000"}}, letter);
  // Every drawn line ends in one line feed, so counting the feeds counts the lines.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_NE(text.find("() Tj"), std::string::npos);
  // fs = 61.2; baselines at 0.8, 1.8 and 2.8 line heights of 76.5 below the top.
  EXPECT_NE(text.find("0.00 730.80 Tm (a)"), std::string::npos) << text;
  // 2.8 times 76.5 is 214.2, and 792 less that is 577.80: the empty middle line takes up its full
  // height.
  EXPECT_NE(text.find("0.00 577.80 Tm (b)"), std::string::npos) << text;
}

TEST(MarkupPdf, DrawsOntoTheRightPagesAndKeepsTheRest) {
  ScratchFolder dir;
  // Page 1 inherits Rotate 90.0 and shares its resources with page 2; page 2 has a three-entry
  // crop box; page 3 is untouched.
  write_raw_pdf(
      dir / "doc.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>",
       "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /Rotate 90.0 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R /Resources 7 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /CropBox [0 0 300] /Rotate 45 "
       "/Resources 7 0 R >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R >>",
       stream_object("", "0 0 1 rg 0 0 10 10 re f"), "<< /Font << /F1 8 0 R >> >>",
       "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"});
  // The marks come out of page order, so they have to be grouped before they are drawn. The ink
  // has a single point and must leave no trace on its page.
  const std::vector<Mark> marks = {highlight(1, 0.1, 0.1, 0.5, 0.05, "#FF8000"),
                                   highlight(0, 0.1, 0.1, 0.5, 0.05, "#FF8000"),
                                   Mark{Mark::Ink{1, {{0.5, 0.5}}, "#000", 1}}};
  const fs::path out = dir / "doc marked up.pdf";
  ASSERT_TRUE(markup_pdf(dir / "doc.pdf", marks, out));
  EXPECT_EQ(qpdf_check(out).status, 0) << qpdf_check(out).output;

  const auto contents = page_contents(out);
  ASSERT_EQ(contents.size(), 3u);
  // The old drawing sits in its own q and Q, followed by the new one in another pair. The
  // rectangle is the one for a page turned by 90, which shows that the inherited rotation, written
  // as a real number, is honoured.
  EXPECT_EQ(contents[0],
            "q\n0 0 1 rg 0 0 10 10 re f\nQ\nq\nq /TovikHL gs 1.000 0.502 0.000 rg 61.20 79.20 "
            "30.60 396.00 re f Q\nQ\n");
  // The bad crop box counts as US Letter, and 45 degrees as unturned; the short ink adds nothing.
  EXPECT_EQ(contents[1],
            "q\nq /TovikHL gs 1.000 0.502 0.000 rg 61.20 673.20 306.00 39.60 re f Q\nQ\n");
  // This page uses the same content stream as the first. Finding it bare proves that the wrapping
  // added streams around the shared one and didn't rewrite it.
  EXPECT_EQ(contents[2], "0 0 1 rg 0 0 10 10 re f");

  QPDF q;
  q.processFile(out.c_str());
  auto pages = q.getAllPages();
  for (int i : {0, 1}) {
    auto resources = pages[i].getKey("/Resources");
    // Both pages referred to one resources object. A direct dictionary on each means each got its
    // own copy, and /F1 beside /TovikF below means the copy kept what was there.
    EXPECT_FALSE(resources.isIndirect());
    EXPECT_TRUE(resources.getKey("/Font").getKey("/TovikF").isDictionary());
    EXPECT_TRUE(resources.getKey("/Font").getKey("/F1").isDictionary());
    auto state = resources.getKey("/ExtGState").getKey("/TovikHL");
    EXPECT_EQ(state.getKey("/BM").getName(), "/Multiply");
    EXPECT_DOUBLE_EQ(state.getKey("/ca").getNumericValue(), 0.38);
  }
  // An unmarked page must not be given resources.
  EXPECT_FALSE(pages[2].hasKey("/Resources"));
  EXPECT_EQ(q.getPDFVersion(), "1.7");
}

// The pages asked for sort to 2, 7 and 9. With five pages the first index past the end is 7,
// reported as page 8 since messages count from 1. The valid mark on index 2 doesn't cause a
// partial file.
TEST(MarkupPdf, PagePastTheEndNamesTheLowest) {
  ScratchFolder dir;
  write_blank_pdf(dir / "five.pdf", 5);
  const std::vector<Mark> marks = {highlight(9, 0, 0, 1, 1, "#000000"),
                                   highlight(7, 0, 0, 1, 1, "#000000"),
                                   highlight(2, 0, 0, 1, 1, "#000000")};
  auto result = markup_pdf(dir / "five.pdf", marks, dir / "out.pdf");
  ASSERT_FALSE(result);
  EXPECT_EQ(error_text(result.error()), "Page 8 doesn't exist.");
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

// With no marks there is no highest page to compare with the count, so this also covers the guard
// for an empty map.
TEST(MarkupPdf, NoMarksStillWritesTheDocument) {
  ScratchFolder dir;
  write_blank_pdf(dir / "one.pdf", 1);
  ASSERT_TRUE(markup_pdf(dir / "one.pdf", {}, dir / "out.pdf"));
  EXPECT_EQ(qpdf_check(dir / "out.pdf").status, 0);
  EXPECT_EQ(page_contents(dir / "out.pdf"), page_contents(dir / "one.pdf"));
}

// The largest object number a file may use, added in an update of it: qpdf has none left to give
// a drawing's new objects.
TEST(MarkupPdf, AFileWithNoObjectNumberLeftIsRefused) {
  ScratchFolder dir;
  std::string bytes = testing::raw_pdf({"<< /Type /Catalog /Pages 2 0 R >>",
                                        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>"});
  // Skips the nine letters of startxref and the line feed after them, to read the offset of the
  // first table. The update's trailer names it as /Prev so that the original objects are still
  // found.
  const size_t previous = std::stoul(bytes.substr(bytes.rfind("startxref") + 10));
  // Offsets are taken from the length just before each part is appended, so the order of these
  // statements matters.
  const size_t object = bytes.size();
  bytes += "2147483647 0 obj\n<< /Filler true >>\nendobj\n";
  const size_t table = bytes.size();
  // The table has a single entry, with its offset padded to the ten digits the format requires.
  // /Size is one more than the highest object number, hence 2147483648.
  bytes += fmt::format(
      "xref\n2147483647 1\n{:010} 00000 n \ntrailer\n<< /Size 2147483648 /Root 1 0 R /Prev {} "
      ">>\nstartxref\n{}\n%%EOF\n",
      object, previous, table);
  // The temporary stream is closed at the end of this statement, so the bytes are on disk before
  // markup_pdf opens the file.
  std::ofstream(dir / "full.pdf", std::ios::binary) << bytes;
  // The file itself opens; the failure comes when the graphics state needs a new object number,
  // and markup_pdf turns that exception into the message for a damaged file.
  auto result =
      markup_pdf(dir / "full.pdf", {{highlight(0, 0, 0, 1, 1, "#000000")}}, dir / "out.pdf");
  ASSERT_FALSE(result);
  EXPECT_EQ(error_text(result.error()),
            "Couldn't open the PDF: full.pdf isn't a PDF or is damaged.");
  EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

}  // namespace
}  // namespace tovik
