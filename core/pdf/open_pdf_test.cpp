#include "core/pdf/open_pdf.hpp"

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include "core/pdf/compress_pdf_images.hpp"
#include "core/pdf/markup_pdf.hpp"
#include "core/pdf/page_assembly.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/pdf/testing/pdf_checks.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using pdf_testing::read_file;
using pdf_testing::write_blank_pdf;
using pdf_testing::write_file;
using pdf_testing::write_pages_pdf;
using testing::ScratchFolder;

// The plain file re-written by the PDF library with AES-256 encryption. (Tests are built by
// g++ only, so they may use qpdf's C++ interface.)
void encrypt(const std::filesystem::path& plain, const std::filesystem::path& out,
             const char* user_password) {
  QPDF in;
  in.processFile(plain.c_str());
  QPDFWriter writer(in, out.c_str());  // keeps the pointer: `out` outlives it
  writer.setR6EncryptionParameters(user_password, "owner secret", true, false, false, false, false,
                                   false, qpdf_r3p_none, true);
  writer.write();
}

TEST(OpenPdfTest, PageCount) {
  ScratchFolder dir;
  for (size_t pages : {0u, 1u, 3u}) {
    const auto path = dir / (std::to_string(pages) + ".pdf");
    write_blank_pdf(path, pages);
    EXPECT_EQ(pdf_page_count(path), pages) << pages;
  }
}

// Counting takes the tree's own /Count when it is believable and walks the tree when it is not;
// opening always walks.
TEST(OpenPdfTest, DeclaredCountIsTakenOnlyWhenBelievable) {
  ScratchFolder dir;
  struct {
    std::string count;
    size_t counted;
  } cases[] = {
      {"/Count 2", 2},
      {"/Count 7", 7},  // believable, though the walk finds two
      {"", 2},
      {"/Count 1", 2},  // fewer pages than kids
      {"/Count 0", 2},
      {"/Count -3", 2},
      {"/Count 2.0", 2},
      {"/Count 3 0 R", 2},
      {"/Count " + std::to_string(kMostPdfPages + 1), 2},
  };
  for (const auto& c : cases) {
    const auto path = dir / "two.pdf";
    pdf_testing::write_raw_pdf(path, {"<< /Type /Catalog /Pages 2 0 R >>",
                                      "<< /Type /Pages /Kids [3 0 R 4 0 R] " + c.count + " >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>",
                                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] >>"});
    EXPECT_EQ(pdf_page_count(path), c.counted) << c.count;
    auto pdf = open_pdf(path);
    ASSERT_TRUE(pdf.has_value()) << c.count;
    EXPECT_EQ(pdf->page_count(), 2u) << c.count;
    // Written again, the document counts as it was opened.
    const auto again = dir / "again.pdf";
    qpdf_data q = pdf->handle();
    ASSERT_EQ(qpdf_init_write(q, again.c_str()), QPDF_SUCCESS);
    ASSERT_EQ(qpdf_write(q) & QPDF_ERRORS, 0);
    EXPECT_EQ(pdf_page_count(again), 2u) << c.count;
    std::filesystem::remove(path);
    std::filesystem::remove(again);
  }
}

TEST(OpenPdfTest, FailuresNameTheFile) {
  ScratchFolder dir;
  write_file(dir / "notes.pdf", "These are notes, not a PDF.\n");
  write_file(dir / "empty.pdf", "");
  // Parsed, but without a catalogue.
  write_file(dir / "rootless.pdf",
             "%PDF-1.4\n1 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\nxref\n0 2\n"
             "0000000000 65535 f \n0000000009 00000 n \ntrailer\n<< /Size 2 >>\nstartxref\n59\n"
             "%%EOF\n");
  std::filesystem::create_directory(dir / "folder.pdf");
  struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"missing.pdf", "Couldn't open missing.pdf: No such file or directory."},
      {"folder.pdf", "Couldn't open folder.pdf: Is a directory."},
      // What cannot be read as a PDF is refused as the renderer refuses it.
      {"notes.pdf", "Couldn't open the PDF: notes.pdf isn't a PDF or is damaged."},
      {"empty.pdf", "Couldn't open the PDF: empty.pdf isn't a PDF or is damaged."},
      {"rootless.pdf", "Couldn't open the PDF: rootless.pdf isn't a PDF or is damaged."},
  };
  for (const auto& c : cases) {
    auto pdf = open_pdf(dir / c.name);
    ASSERT_FALSE(pdf.has_value()) << c.name;
    ASSERT_EQ(pdf.error().kind(), CoreError::Kind::Message) << c.name;
    EXPECT_EQ(pdf.error().text(), c.message);
    EXPECT_EQ(error_text(pdf_page_count(dir / c.name).error()), error_text(pdf.error())) << c.name;
  }
}

TEST(OpenPdfTest, RepairsABrokenCrossReferenceTable) {
  ScratchFolder dir;
  write_blank_pdf(dir / "good.pdf", 2);
  std::string bytes = read_file(dir / "good.pdf");
  // Point startxref at nothing and scramble the table's offsets.
  const size_t xref = bytes.rfind("startxref\n");
  ASSERT_NE(xref, std::string::npos);
  bytes = bytes.substr(0, xref) + "startxref\n99999\n%%EOF\n";
  for (size_t at = bytes.find(" 00000 n"); at != std::string::npos;
       at = bytes.find(" 00000 n", at + 1)) {
    bytes[at - 1] = '7';
  }
  write_file(dir / "broken.pdf", bytes);
  EXPECT_EQ(pdf_page_count(dir / "broken.pdf"), 2u);
}

TEST(OpenPdfTest, TruncatedFileIsRepairedOrRefused) {
  ScratchFolder dir;
  write_blank_pdf(dir / "good.pdf", 3);
  const std::string bytes = read_file(dir / "good.pdf");
  write_file(dir / "cut.pdf", bytes.substr(0, bytes.size() / 3));
  auto count = pdf_page_count(dir / "cut.pdf");
  if (!count) {
    EXPECT_EQ(count.error().text(), "Couldn't open the PDF: cut.pdf isn't a PDF or is damaged.");
  }
}

TEST(OpenPdfTest, EmptyUserPasswordIsDecrypted) {
  ScratchFolder dir;
  write_blank_pdf(dir / "plain.pdf", 2);
  encrypt(dir / "plain.pdf", dir / "locked.pdf", "");
  ASSERT_NE(read_file(dir / "locked.pdf").find("/Encrypt"), std::string::npos);

  auto pdf = open_pdf(dir / "locked.pdf");
  ASSERT_TRUE(pdf.has_value()) << error_text(pdf.error());
  EXPECT_EQ(pdf->page_count(), 2u);
  qpdf_data q = pdf->handle();
  EXPECT_FALSE(qpdf_oh_has_key(q, qpdf_get_trailer(q), "/Encrypt"));

  // Written again, the document carries no encryption and reads without a password.
  const auto again = dir / "again.pdf";
  ASSERT_EQ(qpdf_init_write(q, again.c_str()), QPDF_SUCCESS);
  ASSERT_EQ(qpdf_write(q) & QPDF_ERRORS, 0);
  EXPECT_EQ(read_file(again).find("/Encrypt"), std::string::npos);
  EXPECT_EQ(pdf_testing::page_contents(again), (std::vector<std::string>{"q Q", "q Q"}));
}

TEST(OpenPdfTest, LoadedDocumentMovesWithItsBytes) {
  ScratchFolder dir;
  write_blank_pdf(dir / "three.pdf", 3);
  auto opened = open_pdf(dir / "three.pdf");
  ASSERT_TRUE(opened.has_value());
  LoadedPdf pdf = std::move(*opened);
  LoadedPdf other = std::move(pdf);
  EXPECT_EQ(pdf.handle(), nullptr);
  // Objects are read lazily from the bytes, which must have moved along.
  qpdf_oh page = qpdf_get_page_n(other.handle(), 2);
  qpdf_oh contents = qpdf_oh_get_key(other.handle(), page, "/Contents");
  EXPECT_TRUE(qpdf_oh_is_stream(other.handle(), contents));
  EXPECT_FALSE(qpdf_has_error(other.handle()));
}

// A file too large to read whole first is read by qpdf as it needs it, for as long as the
// document lives.
TEST(OpenPdfTest, LargeFileIsReadAsNeeded) {
  ScratchFolder dir;
  const std::string contents(size_t{9} << 20, ' ');
  pdf_testing::write_raw_pdf(
      dir / "large.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
       pdf_testing::stream_object("", contents)});
  EXPECT_EQ(pdf_page_count(dir / "large.pdf"), 1u);
  auto opened = open_pdf(dir / "large.pdf");
  ASSERT_TRUE(opened.has_value()) << error_text(opened.error());
  LoadedPdf pdf = std::move(*opened);
  qpdf_data q = pdf.handle();
  qpdf_oh page = qpdf_get_page_n(q, 0);
  qpdf_oh stream = qpdf_oh_get_key(q, page, "/Contents");
  unsigned char* data = nullptr;
  size_t size = 0;
  ASSERT_EQ(qpdf_oh_get_stream_data(q, stream, qpdf_dl_none, nullptr, &data, &size), QPDF_SUCCESS);
  EXPECT_EQ(size, contents.size());
  std::free(data);
}

// A reload, for another thread, is the document that was opened: read from the same bytes or the
// same file even after another file took its name, and decrypted as the first load was.
TEST(OpenPdfTest, AReloadIsTheDocumentOpenedWhateverBecameOfItsName) {
  ScratchFolder dir;
  write_blank_pdf(dir / "plain.pdf", 3);
  encrypt(dir / "plain.pdf", dir / "locked.pdf", "");
  pdf_testing::write_raw_pdf(
      dir / "large.pdf",
      {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
       "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10 10] /Contents 4 0 R >>",
       pdf_testing::stream_object("", std::string(size_t{9} << 20, ' '))});
  write_blank_pdf(dir / "other.pdf", 5);
  const struct {
    const char* name;
    size_t pages;
    bool in_memory;
  } cases[] = {{"plain.pdf", 3, true}, {"locked.pdf", 3, true}, {"large.pdf", 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = open_pdf(dir / c.name);
    ASSERT_TRUE(opened.has_value()) << error_text(opened.error());
    EXPECT_EQ(opened->held_in_memory(), c.in_memory);
    std::filesystem::copy_file(dir / "other.pdf", dir / "swap.pdf",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(dir / "swap.pdf", dir / c.name);
    auto again = opened->reload();
    ASSERT_TRUE(again.has_value()) << error_text(again.error());
    EXPECT_NE(again->handle(), opened->handle());
    EXPECT_EQ(again->page_count(), c.pages);
    EXPECT_EQ(again->held_in_memory(), c.in_memory);
    qpdf_data q = again->handle();
    EXPECT_FALSE(qpdf_oh_has_key(q, qpdf_get_trailer(q), "/Encrypt"));
    qpdf_oh page = qpdf_get_page_n(q, 0);
    EXPECT_TRUE(qpdf_oh_is_stream(q, qpdf_oh_get_key(q, page, "/Contents")));
    EXPECT_FALSE(qpdf_has_error(q));
  }
}

// Object streams as qpdf writes them (cross-reference streams with predictors, and a
// linearized file's two sections) are measured and pass.
TEST(OpenPdfTest, ObjectStreamsOfOrdinaryFilesPass) {
  ScratchFolder dir;
  write_blank_pdf(dir / "plain.pdf", 3);
  for (const bool linearize : {false, true}) {
    const auto packed = dir / (linearize ? "linearized.pdf" : "packed.pdf");
    QPDF in;
    in.processFile((dir / "plain.pdf").c_str());
    QPDFWriter writer(in, packed.c_str());
    writer.setObjectStreamMode(qpdf_o_generate);
    writer.setLinearization(linearize);
    writer.write();
    ASSERT_NE(read_file(packed).find("/ObjStm"), std::string::npos);
    EXPECT_EQ(pdf_page_count(packed), 3u) << packed;
    auto pdf = open_pdf(packed);
    ASSERT_TRUE(pdf.has_value()) << error_text(pdf.error());
    EXPECT_EQ(pdf->page_count(), 3u);
  }
}

TEST(OpenPdfTest, UserPasswordIsRefused) {
  ScratchFolder dir;
  write_blank_pdf(dir / "plain.pdf", 1);
  encrypt(dir / "plain.pdf", dir / "secret.pdf", "open sesame");
  auto pdf = open_pdf(dir / "secret.pdf");
  ASSERT_FALSE(pdf.has_value());
  EXPECT_EQ(pdf.error(), error_from_message("secret.pdf is password-protected."));
  EXPECT_EQ(pdf_page_count(dir / "secret.pdf").error(), pdf.error());
}

}  // namespace
}  // namespace tovik

namespace tovik {
namespace {

// A linearized file cut where its first page ends: the catalogue and the first page are there,
// the rest of the page tree and the last cross-reference table are not. qpdf repairs it into a
// document whose catalogue has no page tree, which the renderer refuses as damaged.
void write_cut_linearized(const std::filesystem::path& path) {
  const auto whole = path.parent_path() / "whole.pdf";
  write_pages_pdf(whole, {{"BT /F1 12 Tf 72 700 Td (one) Tj ET"},
                          {"BT /F1 12 Tf 72 700 Td (two) Tj ET"},
                          {"BT /F1 12 Tf 72 700 Td (three) Tj ET"}});
  QPDF in;
  in.processFile(whole.c_str());
  const auto linear = path.parent_path() / "linear.pdf";
  {
    QPDFWriter writer(in, linear.c_str());
    writer.setLinearization(true);
    writer.write();
  }
  const std::string bytes = read_file(linear);
  // The first page's part ends where the first object of the rest begins.
  const size_t rest = bytes.find("\n1 0 obj");
  ASSERT_NE(rest, std::string::npos);
  write_file(path, bytes.substr(0, rest + 1));
  std::filesystem::remove(whole);
  std::filesystem::remove(linear);
}

// Every tool over an existing PDF refuses a file the conversions refuse, with their sentence,
// and writes nothing.
TEST(OpenPdfTest, EveryToolRefusesADamagedFileAsTheConversionsDo) {
  ScratchFolder dir;
  const auto cut = dir / "cut.pdf";
  write_cut_linearized(cut);
  if (HasFatalFailure()) return;
  const std::string sentence = "Couldn't open the PDF: cut.pdf isn't a PDF or is damaged.";
  auto conversion = pdf_page_texts(cut);
  ASSERT_FALSE(conversion);
  EXPECT_EQ(error_text(conversion.error()), sentence);

  const auto out = dir / "out.pdf";
  const std::vector<std::filesystem::path> sources = {cut, cut};
  const Pick first_page{.source = 0, .page = 0, .rotate = 0};
  auto refusal = [](const auto& result) {
    return result ? std::string("done") : error_text(result.error());
  };
  const struct {
    const char* tool;
    std::function<std::string()> run;
  } cases[] = {
      {"count", [&] { return refusal(pdf_page_count(cut)); }},
      {"compress", [&] { return refusal(compress_pdf_images(cut, out, standalone_context({}))); }},
      {"metadata", [&] { return refusal(strip_pdf_metadata(cut, out)); }},
      {"markup", [&] { return refusal(markup_pdf(cut, {}, out)); }},
      {"arrange",
       [&] {
         return refusal(assemble_pages({&cut, 1}, {&first_page, 1}, out));
       }},
      {"merge", [&] { return refusal(merge_pdfs(sources, out)); }},
      {"split", [&] { return refusal(split_pdf(cut, "", standalone_context({}))); }},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.run(), sentence) << c.tool;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path(), cut) << c.tool;
      std::filesystem::remove_all(entry.path() == cut ? dir / "none" : entry.path());
    }
  }
}

}  // namespace
}  // namespace tovik
