/*
 * Checks the DOCX writer in memory first and on disk last. The first test pins the exact XML of
 * the main document part, block kind by block kind. The second looks at the runs before they
 * become XML, and the third writes a package into a scratch folder and reads it back through the
 * zip reader. That last test compares the stored part with what docx_document_xml returns, so a
 * change in the markup itself shows up in the first test, not there.
 */
#include "core/document/docx_writer.hpp"

#include <string>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/document/internal/zip_io.hpp"
#include "core/document/testing/document_printer.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using namespace document_testing;

// The comparison is byte for byte, so the line feed after the XML declaration and the standalone
// attribute count as much as the body.
constexpr std::string_view kStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document "
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
constexpr std::string_view kEnd = "</w:body></w:document>";

// Inserts the text as it is, so a caller must pass it already escaped. The preserve attribute
// keeps white space at the edges, such as the tab in "3.\t".
std::string t(std::string_view text) {
  return "<w:t xml:space=\"preserve\">" + std::string(text) + "</w:t>";
}
constexpr std::string_view kLineBreak = "<w:br w:type=\"textWrapping\"/>";
// Shared by code blocks and inline code. The block case adds a size of 20, which is 10 points
// because w:sz counts half-points, while the inline case has no size element.
constexpr std::string_view kCourierFonts =
    "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/>";

// Formatting of the block adds to that of the run: the heading's run is only italic yet comes out
// bold too, and the quote's bold run also becomes italic.
TEST(DocxWriterTest, MainDocumentPart) {
  // The target must leave no trace in the expected body: the run comes out as plain "site" without
  // properties.
  TextRun linked = run("site");
  linked.link = "https://example.com";
  struct Case {
    const char* name;
    Document blocks;
    std::string body;
  } cases[] = {
      {"no blocks", {}, ""},
      {"numbered and bullet items",
       {block::ListItem{3, {run("three")}}, block::ListItem{std::nullopt, {run("dot")}}},
       "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind w:left=\"360\"/></w:pPr><w:r>" +
           t("3.\t") + "</w:r><w:r>" + t("three") +
           "</w:r></w:p><w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:ind "
           "w:left=\"360\"/></w:pPr><w:r>" +
           t("\u2022\t") + "</w:r><w:r>" + t("dot") + "</w:r></w:p>"},
      {"italic heading of level 2",
       {block::Heading{2, {run("Title", false, true)}}},
       "<w:p><w:pPr><w:pStyle w:val=\"Heading2\"/></w:pPr><w:r><w:rPr><w:b/><w:bCs/><w:i/>"
       "<w:iCs/><w:sz w:val=\"32\"/><w:szCs w:val=\"32\"/></w:rPr>" +
           t("Title") + "</w:r></w:p>"},
      {"line feeds inside and at the end of a run",
       {block::Paragraph{{run("two\nwords"), run("end\n")}}},
       "<w:p><w:r>" + t("two") + std::string(kLineBreak) + t("words") + "</w:r><w:r>" + t("end") +
           std::string(kLineBreak) + t("") + "</w:r></w:p>"},
      {"code block of three lines",
       {block::Code{"a\nb\nc"}},
       "<w:p><w:r><w:rPr>" + std::string(kCourierFonts) +
           "<w:sz w:val=\"20\"/><w:szCs w:val=\"20\"/></w:rPr>" + t("a") + std::string(kLineBreak) +
           t("b") + std::string(kLineBreak) + t("c") + "</w:r></w:p>"},
      {"code run at the default size and a link's text",
       {block::Paragraph{{run("x", false, false, true), linked}}},
       "<w:p><w:r><w:rPr>" + std::string(kCourierFonts) + "</w:rPr>" + t("x") + "</w:r><w:r>" +
           t("site") + "</w:r></w:p>"},
      {"bold run in a quote",
       {block::Quote{{run("b", true)}}},
       "<w:p><w:pPr><w:ind w:left=\"720\"/></w:pPr><w:r><w:rPr><w:b/><w:bCs/><w:i/><w:iCs/>"
       "</w:rPr>" +
           t("b") + "</w:r></w:p>"},
      {"rule and page break",
       {block::Rule{}, block::PageBreak{}},
       "<w:p><w:r>" + t("\u2014\u2014\u2014") +
           "</w:r></w:p><w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"},
      {"escapes, and characters XML forbids left out",
       {block::Paragraph{{run("a<b>&\"c\" \x01\x0b\x1f\r\t\uFFFE\uFFFF \xff\xed\xa0\x80!")}}},
       "<w:p><w:r>" + t("a&lt;b&gt;&amp;&quot;c&quot; \r\t \uFFFD\uFFFD\uFFFD\uFFFD!") +
           "</w:r></w:p>"},
  };
  for (const Case& c : cases) {
    // In the escape case the control characters and U+FFFE and U+FFFF vanish, carriage return and
    // tab stay, and the four bytes that are not UTF-8 give four replacement characters, one for
    // each byte.
    EXPECT_EQ(docx_document_xml(c.blocks), std::string(kStart) + c.body + std::string(kEnd))
        << c.name;
  }
}

TEST(DocxWriterTest, RunsKeepTheirOrderAndFlags) {
  std::vector<DocxRun> runs =
      docx_runs({run("\n"), run("b", true), run("c", false, false, true)}, false, std::nullopt);
  ASSERT_EQ(runs.size(), 3u);
  // One line feed splits a text into two pieces, kept even when both are empty, so "\n" gives
  // text, break, text.
  EXPECT_EQ(runs[0].content,
            (std::vector<DocxContent>{DocxText{""}, DocxLineBreak{}, DocxText{""}}));
  EXPECT_TRUE(runs[1].bold);
  EXPECT_EQ(runs[2].fonts, (RunFonts{"Courier New", "Courier New"}));
  EXPECT_FALSE(runs[2].size);
  // Each helper sets one of the two fonts and leaves the other unset. The code run above needs
  // both.
  EXPECT_EQ(courier_font_ascii({}), (RunFonts{"Courier New", std::nullopt}));
  EXPECT_EQ(courier_font_hansi({}), (RunFonts{std::nullopt, "Courier New"}));
}

TEST(DocxWriterTest, WritesAPackageAsANewFile) {
  testing::ScratchFolder dir;
  Document blocks = {block::Heading{1, {run("Hello")}}};
  ASSERT_TRUE(write_docx(blocks, dir / "out.docx"));

  int fd = ::open((dir / "out.docx").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  auto zip = document_internal::ZipReader::open(fd);
  ASSERT_TRUE(zip);
  for (const char* part :
       {"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels", "word/styles.xml"}) {
    EXPECT_TRUE(zip->open_entry(part)) << part;
  }
  // Opening an entry selects what read_entry reads next, so the main part is opened after the loop
  // over the other parts.
  ASSERT_TRUE(zip->open_entry("word/document.xml"));
  std::string xml;
  int error = 0;
  ASSERT_TRUE(zip->read_entry(xml, 1 << 20, error));
  EXPECT_EQ(xml, docx_document_xml(blocks));
  // The reader works on this descriptor, so it goes before the descriptor is closed.
  zip.reset();
  ::close(fd);

  // The same document gives the same bytes, and an existing file is never replaced.
  EXPECT_EQ(docx_package(blocks), docx_package(blocks));
  auto again = write_docx(blocks, dir / "out.docx");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().kind(), CoreError::Kind::Io);

  auto missing = write_docx(blocks, dir / "no such folder" / "out.docx");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), CoreError::Kind::Io);
  // The failed write must not have created the parent folder on its way.
  EXPECT_FALSE(std::filesystem::exists(dir / "no such folder"));
}

}  // namespace
}  // namespace tovik
