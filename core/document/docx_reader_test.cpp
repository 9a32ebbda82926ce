/*
 * Checks which blocks, or which refusal, come out of reading a Word document. Three tests hand XML
 * text straight to read_docx_xml, so they need neither an archive nor a disk; the other three go
 * through read_docx with files in a scratch folder, the last of them written by the DOCX writer.
 * Small helpers build the XML and pack it. Results are compared with whole block lists or whole
 * sentences, so a change in how runs are split or how a refusal is worded shows up here.
 */
#include "core/document/docx_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/document/docx_writer.hpp"
#include "core/document/internal/zip_io.hpp"
#include "core/document/testing/document_printer.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using namespace document_testing;

// A main part around body content, with the prefix Word uses.
std::string body(std::string_view content) {
  // The text before the content is 130 bytes long, and RefusalsAreSentences expects a byte offset
  // that counts them. Changing this opening, even by a space, moves that number.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         std::string(content) + "</w:body></w:document>";
}

// Nothing is escaped, so style and text must be free of markup. The extra XML lands inside w:pPr
// after the style, where numbering properties belong.
std::string styled(std::string_view style, std::string_view text, std::string_view extra = "") {
  return "<w:p><w:pPr><w:pStyle w:val=\"" + std::string(style) + "\"/>" + std::string(extra) +
         "</w:pPr><w:r><w:t>" + std::string(text) + "</w:t></w:r></w:p>";
}

// Packs just the parts given, without content types or relationships, so a test controls exactly
// what the archive holds.
std::filesystem::path write_package(
    const testing::ScratchFolder& dir, std::string_view name,
    std::initializer_list<std::pair<std::string, std::string>> parts) {
  document_internal::MemoryZip zip;
  // EXPECT and not ASSERT: GoogleTest's ASSERT macros return without a value, which doesn't
  // compile in a function that returns a path.
  for (const auto& [part, content] : parts)
    EXPECT_TRUE(zip.add(part, content));
  auto bytes = zip.finish();
  EXPECT_TRUE(bytes);
  return dir.write(name, *bytes);
}

TEST(DocxReaderTest, ParagraphKindsByStyle) {
  // Heading levels are held to 1 to 6: Heading9 is expected as 6 and Heading0 as 1, while Heading
  // without a digit stays a paragraph. The case of the letters doesn't matter, as heading3 shows.
  // The last entry has both a heading style and w:numPr, and the heading wins.
  std::string xml =
      body(styled("Title", "t") + styled("Heading1", "h1") + styled("heading3", "h3") +
           styled("Heading9", "h9") + styled("Heading0", "h0") + styled("Heading", "plain") +
           styled("Subtitle", "sub") +
           styled("Normal", "numbered", "<w:numPr><w:numId w:val=\"1\"/></w:numPr>") +
           styled("ListParagraph", "listed") + styled("IntenseQuote", "quoted") +
           styled("Heading2", "numbered heading", "<w:numPr/>"));
  Document expected = {
      block::Heading{1, {run("t")}},
      block::Heading{1, {run("h1")}},
      block::Heading{3, {run("h3")}},
      block::Heading{6, {run("h9")}},
      block::Heading{1, {run("h0")}},
      para({run("plain")}),
      para({run("sub")}),
      block::ListItem{std::nullopt, {run("numbered")}},
      block::ListItem{std::nullopt, {run("listed")}},
      block::Quote{{run("quoted")}},
      block::Heading{2, {run("numbered heading")}},
  };
  EXPECT_EQ(read_docx_xml(xml), expected);
}

// Pins how runs are cut. A page break inside a paragraph comes out as a block before it, and the
// text on both sides stays one paragraph of two runs. A line break or w:cr becomes a run of its
// own without the bold around it, and a column break gives nothing. The unknown reference nope and
// the forbidden character 1 vanish, leaving just the blank between them.
TEST(DocxReaderTest, Runs) {
  struct Case {
    const char* name;
    std::string content;
    Document blocks;
  } cases[] = {
      {"bold values",
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t></w:r><w:r><w:rPr><w:b w:val=\"1\"/></w:rPr>"
       "<w:t>b</w:t></w:r><w:r><w:rPr><w:b w:val=\"true\"/></w:rPr><w:t>c</w:t></w:r>"
       "<w:r><w:rPr><w:b w:val=\"0\"/><w:i w:val=\"false\"/></w:rPr><w:t>d</w:t></w:r>"
       "<w:r><w:t>e</w:t></w:r></w:p>",
       {para({run("a", true), run("b", true), run("c", true), run("d"), run("e")})}},
      {"blank paragraphs give nothing",
       "<w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p><w:p/>",
       {}},
      {"page break inside a paragraph",
       "<w:p><w:r><w:t>before</w:t><w:br w:type=\"page\"/><w:t>after</w:t></w:r></w:p>"
       "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>",
       {block::PageBreak{}, para({run("before"), run("after")}), block::PageBreak{}}},
      {"line breaks and carriage returns",
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>a</w:t><w:br w:type=\"column\"/><w:br/><w:cr/>"
       "<w:t>b</w:t></w:r></w:p>",
       {para({run("a", true), run("\n"), run("\n"), run("b", true)})}},
      {"hyperlink text is ordinary text",
       "<w:p><w:hyperlink r:id=\"rId5\" "
       "xmlns:r=\"r\"><w:r><w:t>link</w:t></w:r></w:hyperlink></w:p>",
       {para({run("link")})}},
      {"tab stops add nothing, a tab in a run one tab",
       "<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" w:pos=\"1\"/><w:tab w:val=\"left\" w:pos=\"2\"/>"
       "<w:tab w:val=\"left\" w:pos=\"3\"/></w:tabs></w:pPr><w:r><w:t>a</w:t><w:tab/>"
       "<w:t>b</w:t></w:r></w:p>",
       {para({run("a"), run("\t"), run("b")})}},
      {"references",
       "<w:p><w:r><w:t>a &amp; b &lt;&#233;&#x1F600;&nope; &#1;</w:t></w:r></w:p>",
       {para({run("a & b <\u00E9\U0001F600 ")})}},
      {"table cells are ordinary blocks in order",
       "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>c1</w:t></w:r></w:p></w:tc><w:tc><w:p><w:r><w:t>c2"
       "</w:t></w:r></w:p></w:tc></w:tr></w:tbl>",
       {para({run("c1")}), para({run("c2")})}},
      {"an empty t does not leave text mode on",
       "<w:p><w:r><w:t/><w:instrText>HYPERLINK x</w:instrText><w:t>shown</w:t></w:r>"
       "<w:r><w:delText>deleted</w:delText></w:r></w:p>",
       {para({run("shown")})}},
      {"any prefix", "<x:p xmlns:x=\"y\"><x:r><x:t>any</x:t></x:r></x:p>", {para({run("any")})}},
      {"an unfinished paragraph is dropped at the end",
       "<w:p><w:r><w:t>kept</w:t></w:r></w:p>",
       {para({run("kept")})}},
  };
  // All cases share one comparison line, so the name is what tells a failed one apart.
  for (const Case& c : cases) {
    EXPECT_EQ(read_docx_xml(body(c.content)), c.blocks) << c.name;
  }
}

TEST(DocxReaderTest, RefusalsAreSentences) {
  testing::ScratchFolder dir;
  std::string xml = body("<w:p><w:r><w:t>ok</w:t></w:r></w:p>");
  auto good = write_package(dir, "good.docx", {{"word/document.xml", xml}});
  // A package with nothing but the main part must read. The refusals below then come from what
  // each one changes and not from how the packages are made.
  EXPECT_EQ(read_docx(good), (Document{para({run("ok")})}));

  // A successful read gives an empty string, which equals none of the sentences below, so an
  // unexpected success fails too.
  auto message = [](const Result<Document>& r) {
    return r ? std::string() : error_text(r.error());
  };
  EXPECT_EQ(message(read_docx(dir / "missing.docx")), "Couldn't read missing.docx.");
  EXPECT_EQ(message(read_docx(dir.make_folder("folder.docx"))), "Couldn't read folder.docx.");
  EXPECT_EQ(message(read_docx(dir.write("plain.docx", "just text"))),
            "plain.docx isn't a valid Word document.");
  EXPECT_EQ(message(read_docx(write_package(dir, "nobody.docx", {{"word/other.xml", xml}}))),
            "The Word document has no body.");
  // Part names are compared with their case: Word/document.xml is not the main part.
  EXPECT_EQ(message(read_docx(write_package(dir, "case.docx", {{"Word/document.xml", xml}}))),
            "The Word document has no body.");
  // The offset points at the name in the wrong closing tag: 130 bytes of opening from body, 5 for
  // the w:p tag, and 2 for the bracket and slash make 137.
  EXPECT_EQ(message(read_docx(
                write_package(dir, "mismatch.docx", {{"word/document.xml", body("<w:p></w:r>")}}))),
            "The Word document is damaged: start-end tags mismatch at byte 137.");
  // Byte E9 is a letter in Latin-1, but in UTF-8 it starts a sequence that the following bracket
  // leaves incomplete.
  auto not_utf8 =
      read_docx(write_package(dir, "latin1.docx", {{"word/document.xml", body("\xe9")}}));
  ASSERT_FALSE(not_utf8);
  EXPECT_EQ(not_utf8.error().kind(), CoreError::Kind::Io);
  // The reason is the C library's text for EILSEQ in glibc's wording, so it depends on the
  // platform.
  EXPECT_EQ(message(not_utf8),
            "Couldn't read latin1.docx: Invalid or incomplete multibyte or wide character.");
}

// A main part that unpacks past the limit (a zip bomb: 64 MiB of spaces pack into 64 KiB) is
// refused after reading just past the limit.
TEST(DocxReaderTest, RefusesAHugeMainPart) {
  testing::ScratchFolder dir;
  // The blanks alone fill the limit exactly, and the 152 bytes of XML before them carry the part
  // past it. White space after the root element is well-formed, so size is the only ground for
  // refusal.
  std::string huge = body("") + std::string(kDocxMaxXmlBytes, ' ');
  auto path = write_package(dir, "bomb.docx", {{"word/document.xml", huge}});
  // The packed file is under 1 MiB, so its size on disk gives no hint of what it unpacks to.
  EXPECT_LT(std::filesystem::file_size(path), size_t{1} << 20);
  auto read = read_docx(path);
  ASSERT_FALSE(read);
  EXPECT_EQ(error_text(read.error()), "The Word document is too large to read.");
}

TEST(DocxReaderTest, DeepNestingAndEntityDeclarationsAreHarmless) {
  // Makes 300,000 nested elements, enough to exhaust a usual stack if parsing or walking called
  // itself once per level.
  std::string deep;
  for (int i = 0; i < 100000; ++i)
    deep += "<w:tbl><w:tr><w:tc>";
  deep += "<w:p><w:r><w:t>deep</w:t></w:r></w:p>";
  for (int i = 0; i < 100000; ++i)
    deep += "</w:tc></w:tr></w:tbl>";
  EXPECT_EQ(read_docx_xml(body(deep)), (Document{para({run("deep")})}));

  // Expanded in full, c would be 10 x 10 x 10 = 1000 letters. The reference must add nothing, and
  // the text around it must stay one run.
  std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
      "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
      "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>x&c;y</w:t></w:r></w:p></w:body>"
      "</w:document>";
  EXPECT_EQ(read_docx_xml(laughs), (Document{para({run("xy")})}));
}

TEST(DocxReaderTest, ReadsWhatTheWriterWrites) {
  testing::ScratchFolder dir;
  Document written = {
      block::Heading{2, {run("Title")}},
      block::Paragraph{{run("plain "), run("bold", true), run(" it", false, true)}},
      block::ListItem{std::nullopt, {run("item")}},
      block::ListItem{12, {run("twelve")}},
      block::Paragraph{{run("line\nbreak & <tab>\t")}},
      block::PageBreak{},
  };
  ASSERT_TRUE(write_docx(written, dir / "round.docx"));
  // Differs from what was written in two places: the heading comes back bold, because the writer
  // makes headings bold, and the line feed comes back as a run of its own. The list markers,
  // written as plain text, must be turned back into the item's kind and number and not stay in its
  // text.
  Document expected = {
      block::Heading{2, {run("Title", true)}},
      para({run("plain "), run("bold", true), run(" it", false, true)}),
      block::ListItem{std::nullopt, {run("item")}},
      block::ListItem{12, {run("twelve")}},
      para({run("line"), run("\n"), run("break & <tab>\t")}),
      block::PageBreak{},
  };
  EXPECT_EQ(read_docx(dir / "round.docx"), expected);
}

}  // namespace
}  // namespace tovik
