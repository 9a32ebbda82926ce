/*
 * Checks the new-PDF writer at three levels: the text of single values, the numbers and contents a
 * NewPdf holds in memory, and whole files saved to a scratch folder. Files are compared with exact
 * expected bytes and also read back through qpdf, because correct-looking text can still have
 * wrong offsets or lengths. One file is rendered as well.
 */
#include "core/pdf/internal/new_pdf.hpp"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>

#include "core/pdf/testing/pdf_checks.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using pdf_testing::read_file;
using testing::ScratchFolder;

// Goes through the same append_pdf_value that save uses, so these expectations hold for saved
// files too.
std::string text_of(const PdfValue& value) {
  std::string out;
  append_pdf_value(out, value);
  return out;
}

// In names, special characters become # and two hex digits (a space is #20); in strings, brackets
// and backslashes are escaped and a newline becomes octal \012. Whole reals lose their fraction,
// so 612.0 is written 612.
TEST(PdfValueTest, Written) {
  struct {
    PdfValue value;
    const char* text;
  } cases[] = {
      {PdfValue(), "null"},
      {-42, "-42"},
      {size_t{7}, "7"},
      {595.28, "595.28"},
      {300.0, "300"},
      {0.5, "0.5"},
      {pdf_name("FlateDecode"), "/FlateDecode"},
      {pdf_name("A B#(x)"), "/A#20B#23#28x#29"},
      {PdfString{"Tovik (v1)\\\n"}, "(Tovik \\(v1\\)\\\\\\012)"},
      {PdfRef{12}, "12 0 R"},
      {PdfArray{}, "[]"},
      {PdfArray{0, 0, 612.0, 792.0}, "[0 0 612 792]"},
      {PdfDict{}, "<< >>"},
      {PdfDict{{"Type", pdf_name("Page")}, {"Kids", PdfArray{PdfRef{4}}}, {"Count", 1}},
       "<< /Type /Page /Kids [4 0 R] /Count 1 >>"},
      {PdfDict{{"Resources", PdfDict{{"XObject", PdfDict{{"Im0", PdfRef{2}}}}}}},
       "<< /Resources << /XObject << /Im0 2 0 R >> >> >>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(c.value), c.text) << c.text;
  }
}

TEST(PdfValueTest, SetKeepsTheFirstPlaceOfAKey) {
  PdfDict dict{{"A", 1}, {"B", 2}};
  // Replacing A leaves it ahead of B, while the new key C goes last. save relies on this when it
  // sets Length on a dictionary that may already have one.
  dict.set("A", 3).set("C", 4);
  EXPECT_EQ(text_of(dict), "<< /A 3 /B 2 /C 4 >>");
  ASSERT_NE(dict.find("B"), nullptr);
  EXPECT_EQ(*dict.find("B"), PdfValue(2));
  EXPECT_EQ(dict.find("D"), nullptr);
}

// PDF syntax has no exponent form for numbers, so even very large and very small values must be
// written out in plain digits.
TEST(PdfValueTest, RealsNeverUseExponents) {
  struct {
    double value;
    std::string text;
  } cases[] = {
      {841.89, "841.89"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-0.0, "-0"},
      {1e20, "100000000000000000000"},
      {1e-7, "0.0000001"},
      {-2.5e-6, "-0.0000025"},
      // Far from page sizes, every digit that tells the double apart is still written.
      {1.2345678901234e-12, "0.0000000000012345678901234"},
      {3e-20, "0.00000000000000000003"},
      {1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pdf_real(c.value), c.text) << c.text;
    // Reading the text back must give the same double. This can't tell -0 from 0, which compare
    // equal, so only the text check above covers the sign.
    EXPECT_EQ(std::strtod(pdf_real(c.value).c_str(), nullptr), c.value) << c.text;
  }
  // The smallest positive double needs 323 zeros after the point, so only its way back is checked,
  // not its text.
  EXPECT_EQ(std::strtod(pdf_real(5e-324).c_str(), nullptr), 5e-324);
  // Neither NaN nor infinity can be written as a PDF number, so both become 0.
  EXPECT_EQ(pdf_real(std::numeric_limits<double>::quiet_NaN()), "0");
  EXPECT_EQ(pdf_real(std::numeric_limits<double>::infinity()), "0");
}

TEST(NewPdfTest, NumbersFollowTheOrderOfBuilding) {
  NewPdf pdf;
  EXPECT_EQ(pdf.version(), "1.7");
  EXPECT_EQ(pdf.reserve(), 1u);
  // A reserved number counts towards the size but holds nothing until put fills it.
  EXPECT_EQ(pdf.object(1), nullptr);
  EXPECT_EQ(pdf.add(PdfStream{{}, "data"}), 2u);
  EXPECT_EQ(pdf.add(PdfDict{}), 3u);
  pdf.put(1, 5);
  ASSERT_NE(pdf.object(1), nullptr);
  EXPECT_EQ(*pdf.object(1), PdfValue(5));
  EXPECT_NE(pdf.stream(2), nullptr);
  // Number 2 is in use, but it holds a stream, and object gives only plain values; number 4 is
  // past the end.
  EXPECT_EQ(pdf.object(2), nullptr);
  EXPECT_EQ(pdf.object(4), nullptr);
  EXPECT_EQ(pdf.size(), 3u);
}

TEST(NewPdfTest, FinishWritesRootCatalogueAndProducer) {
  ScratchFolder dir;
  NewPdf pdf;
  // The root is reserved before the page is built because the page's Parent needs its number. That
  // fixes the numbers expected below: root 1, page 2, catalogue 3, information 4, and a Size of 5.
  const uint32_t root = pdf.reserve();
  const uint32_t page = pdf.add(PdfDict{{"Type", pdf_name("Page")},
                                        {"Parent", PdfRef{root}},
                                        {"Resources", PdfDict{}},
                                        {"MediaBox", PdfArray{0, 0, 200.0, 100.5}}});
  ASSERT_TRUE(finish_pdf(std::move(pdf), root, {PdfRef{page}}, dir / "one.pdf"));

  const std::string bytes = read_file(dir / "one.pdf");
  EXPECT_TRUE(bytes.starts_with("%PDF-1.7\n")) << bytes;
  for (const char* object : {
           "1 0 obj\n<< /Type /Pages /Kids [2 0 R] /Count 1 >>\nendobj\n",
           "2 0 obj\n<< /Type /Page /Parent 1 0 R /Resources << >> /MediaBox [0 0 200 100.5] "
           ">>\nendobj\n",
           "3 0 obj\n<< /Type /Catalog /Pages 1 0 R >>\nendobj\n",
           "4 0 obj\n<< /Producer (Tovik) >>\nendobj\n",
           "trailer\n<< /Size 5 /Root 3 0 R /Info 4 0 R >>\n",
       }) {
    // Searching for whole objects also pins the order of their keys and the spacing between them.
    EXPECT_NE(bytes.find(object), std::string::npos) << object << "\nin:\n" << bytes;
  }
  EXPECT_TRUE(bytes.ends_with("%%EOF\n"));
  EXPECT_EQ(pdf_testing::qpdf_check(dir / "one.pdf").status, 0)
      << pdf_testing::qpdf_check(dir / "one.pdf").output;
  EXPECT_EQ(pdf_testing::render_pages(dir / "one.pdf", dir / "one"), 1);
}

TEST(NewPdfTest, NoPagesStillMakesAValidFile) {
  ScratchFolder dir;
  NewPdf pdf;
  const uint32_t root = pdf.reserve();
  // With no kids the root still gets an empty Kids array and a Count of 0, and qpdf must accept
  // the file.
  ASSERT_TRUE(finish_pdf(std::move(pdf), root, {}, dir / "none.pdf"));
  const std::string bytes = read_file(dir / "none.pdf");
  EXPECT_NE(bytes.find("1 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>"), std::string::npos);
  auto check = pdf_testing::qpdf_check(dir / "none.pdf");
  EXPECT_EQ(check.status, 0) << check.output;
  QPDF qpdf;
  qpdf.processFile((dir / "none.pdf").c_str());
  EXPECT_EQ(qpdf.getAllPages().size(), 0u);
  EXPECT_EQ(qpdf.getTrailer().getKey("/Info").getKey("/Producer").getStringValue(), "Tovik");
  EXPECT_EQ(qpdf.getPDFVersion(), "1.7");
}

TEST(NewPdfTest, CompressesOnlyWhenItPays) {
  ScratchFolder dir;
  NewPdf pdf;
  const uint32_t root = pdf.reserve();
  const std::string long_text(2000, 'a');
  const uint32_t packed = pdf.add(PdfStream{{}, long_text});
  // Deflate adds about a dozen bytes of its own, so a short text cannot shrink by 20.
  const uint32_t plain = pdf.add(PdfStream{{}, "BT ET"});
  // These 500 equal letters would shrink well, so their staying unchanged shows that a stream with
  // a Filter is never packed again.
  const uint32_t filtered =
      pdf.add(PdfStream{{{"Filter", pdf_name("DCTDecode")}}, std::string(500, 'b')});
  pdf.compress_streams();

  ASSERT_NE(pdf.stream(packed), nullptr);
  EXPECT_EQ(text_of(pdf.stream(packed)->dict), "<< /Filter /FlateDecode >>");
  // The same margin as in compress_stream: the packed data plus 19 must come to less than the 2000
  // plain bytes.
  EXPECT_LT(pdf.stream(packed)->data.size() + 19, long_text.size());
  EXPECT_EQ(text_of(pdf.stream(plain)->dict), "<< >>");
  EXPECT_EQ(pdf.stream(plain)->data, "BT ET");
  EXPECT_EQ(pdf.stream(filtered)->data, std::string(500, 'b'));

  // Does by hand what finish_pdf would do, because the test needs to look at the streams between
  // compressing and saving.
  pdf.put(root, PdfDict{{"Type", pdf_name("Pages")}, {"Kids", PdfArray{}}, {"Count", 0}});
  const uint32_t catalog = pdf.add(PdfDict{{"Type", pdf_name("Catalog")}, {"Pages", PdfRef{root}}});
  pdf.trailer().set("Root", PdfRef{catalog});
  ASSERT_TRUE(pdf.save(dir / "streams.pdf"));

  QPDF qpdf;
  qpdf.processFile((dir / "streams.pdf").c_str());
  // getStreamData undoes the Filter, so a match with the original text proves both the compressed
  // data and the Length written for them.
  auto data = qpdf.getObjectByID(static_cast<int>(packed), 0).getStreamData();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            long_text);
  const std::string bytes = read_file(dir / "streams.pdf");
  // The plain stream is object 3, after the root and the packed stream. Its Length of 5 wasn't in
  // the dictionary in memory; save added it.
  EXPECT_NE(bytes.find("3 0 obj\n<< /Length 5 >>\nstream\nBT ET\nendstream\nendobj\n"),
            std::string::npos);
}

TEST(NewPdfTest, UnwritablePathIsAnIoError) {
  ScratchFolder dir;
  NewPdf pdf;
  const uint32_t root = pdf.reserve();
  // The parent folder doesn't exist and isn't created on the way, so the save fails and the
  // system's own error code must reach the caller.
  auto saved = finish_pdf(std::move(pdf), root, {}, dir / "no such folder" / "out.pdf");
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind(), CoreError::Kind::Io);
  EXPECT_EQ(saved.error().io_code(), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace tovik
