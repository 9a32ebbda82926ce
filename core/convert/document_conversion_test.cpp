/*
 * Runs conversions on files in scratch folders and compares what they write, or the error they
 * give, with exact expected values. The first tests cover the rules for PDF text and titles
 * without touching a file. The later ones cover refusals, cancellation and taken outputs, then
 * round trips between formats, and last PDF sources and picture targets. Those that depend on the
 * PDF renderer either skip without it or expect the matching error.
 */
#include "core/convert/document_conversion.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/core.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/document/html_writer.hpp"
#include "core/document/testing/document_printer.hpp"
#include "core/document/text_writers.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdfium/pdfium.hpp"
#include "core/testing/scratch_folder.hpp"
#include "core/text/text_file.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

Block para(std::string text) {
  return block::Paragraph{{plain_run(std::move(text))}};
}

// Success gives an empty string, so comparing with an expected message also fails when the
// conversion unexpectedly worked.
std::string message_of(const Result<std::filesystem::path>& r) {
  return r ? std::string() : error_text(r.error());
}

// In the second case the line ends become "A\nB\n\nC\nD\n\nE", hence three paragraphs. In the
// third, the empty first page adds nothing and the empty last page still adds its break. The last
// shows that tabs and form feeds are trimmed as white space.
TEST(DocumentConversionTest, PdfTextRule) {
  struct Case {
    const char* name;
    std::vector<std::string> pages;
    Document blocks;
  } cases[] = {
      {"pieces between blank lines", {"A\nB\n\n\n C "}, {para("A B"), para("C")}},
      {"carriage returns are line ends",
       {"A\r\nB\r\n\r\nC\rD\r\rE"},
       {para("A B"), para("C D"), para("E")}},
      {"page breaks between pages, text or not",
       {"", "x", ""},
       {block::PageBreak{}, para("x"), block::PageBreak{}}},
      {"blank pieces are skipped", {" \n\n\t\f\n\n"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pdf_text_blocks(c.pages), c.blocks) << c.name;
  }
}

TEST(DocumentConversionTest, HtmlTitle) {
  // The level 2 heading wins over the later level 1, because order decides and not level. Both
  // runs keep their spaces, which makes two in the middle of the title.
  Document blocks = {para("first"), block::Rule{},
                     block::Heading{2, {plain_run("Big "), plain_run(" title")}},
                     block::Heading{1, {plain_run("later")}}};
  EXPECT_EQ(html_title(blocks), "Big  title");
  EXPECT_EQ(html_title({para("no heading")}), "Document");
}

TEST(DocumentConversionTest, RefusesFormatsOutsideDocuments) {
  testing::ScratchFolder dir;
  auto md = dir.write("a.md", "# Hi");
  TaskContext context = standalone_context({});
  // The Markdown source reads well, so this refusal comes from the writer's side; the next call
  // asks the reader for a format it does not know.
  EXPECT_EQ(message_of(convert_document(md, Format::md, Format::mp3, dir / "a.mp3", context)),
            "Can't write a document as MP3.");
  auto read = read_document(md, Format::wav);
  ASSERT_FALSE(read);
  EXPECT_EQ(error_text(read.error()), "WAV isn't a document format.");
  EXPECT_FALSE(fs::exists(dir / "a.mp3"));
}

TEST(DocumentConversionTest, CancelledAfterReadingWritesNothing) {
  testing::ScratchFolder dir;
  auto md = dir.write("a.md", "# Hi");
  std::stop_source stop;
  stop.request_stop();
  // Built by hand to carry a token that has fired before the conversion starts. The source is
  // still read, and the test after reading is what stops the run.
  TaskContext context(std::make_shared<const OutputSettings>(), stop.get_token(),
                      std::make_shared<const ProgressFn>([](double) {}));
  auto result = convert_document(md, Format::md, Format::txt, dir / "a.txt", context);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled());
  EXPECT_FALSE(fs::exists(dir / "a.txt"));
}

TEST(DocumentConversionTest, NeverReplacesAnOutput) {
  testing::ScratchFolder dir;
  auto md = dir.write("a.md", "# Hi");
  for (Format target : {Format::txt, Format::md, Format::html, Format::rtf, Format::docx}) {
    auto output = dir.write(fmt::format("taken.{}", format_extension(target)), "mine");
    auto result = convert_document(md, Format::md, target, output, standalone_context({}));
    ASSERT_FALSE(result) << format_extension(target);
    // The error code shows why the conversion failed; the read after it shows that the file
    // already there kept its content.
    EXPECT_EQ(result.error().io_code(), std::errc::file_exists);
    EXPECT_EQ(read_text_file(output), "mine");
  }
}

TEST(DocumentConversionTest, HtmlTargetIsTitledByItsFirstHeading) {
  testing::ScratchFolder dir;
  // The emphasis splits the heading into runs, so the title also shows that their text is joined
  // without the Markdown marks.
  auto md = dir.write("a.md", "intro\n\n---\n\n## The *title*\n\n# Later");
  ASSERT_TRUE(
      convert_document(md, Format::md, Format::html, dir / "a.html", standalone_context({})));
  auto html = read_text_file(dir / "a.html");
  ASSERT_TRUE(html);
  EXPECT_NE(html->find("<title>The title</title>"), std::string::npos);
}

// The model's content survives a trip through each written format and back.
TEST(DocumentConversionTest, RoundTripsKeepTheModelsContent) {
  testing::ScratchFolder dir;
  auto source = dir.write("source.md",
                          "# Heading one\n\nSome **bold** and *italic* words.\n\n"
                          "- first item\n- second item\n\n| a | b |\n|---|---|\n| c | d |\n");
  auto original = read_document(source, Format::md);
  ASSERT_TRUE(original);

  // Markdown to Word and back: headings, list items and emphasis are what Word files hold.
  TaskContext context = standalone_context({});
  ASSERT_TRUE(convert_document(source, Format::md, Format::docx, dir / "a.docx", context));
  ASSERT_TRUE(convert_document(dir / "a.docx", Format::docx, Format::md, dir / "b.md", context));
  auto back = read_text_file(dir / "b.md");
  ASSERT_TRUE(back);
  // Through Word the heading comes back both as a heading and bold. The table comes back as one
  // paragraph for each row, with the space after its last cell written as &#32; to survive at the
  // end of a line.
  EXPECT_EQ(*back,
            "# **Heading one**\n\nSome **bold** and *italic* words.\n\n- first item\n\n"
            "- second item\n\na  b &#32;\n\nc  d &#32;\n");

  // Markdown to RTF and back: paragraphs with their bold and italic runs.
  ASSERT_TRUE(convert_document(source, Format::md, Format::rtf, dir / "a.rtf", context));
  ASSERT_TRUE(convert_document(dir / "a.rtf", Format::rtf, Format::md, dir / "c.md", context));
  back = read_text_file(dir / "c.md");
  ASSERT_TRUE(back);
  // Through RTF the heading is only a bold paragraph, and the list items are paragraphs that begin
  // with a bullet character and a tab.
  EXPECT_EQ(*back,
            "**Heading one**\n\nSome **bold** and *italic* words.\n\n\u2022\tfirst item\n\n"
            "\u2022\tsecond item\n\na  b &#32;\n\nc  d &#32;\n");

  // Markdown to HTML and back gives the same blocks, but for the spaces after table cells,
  // which a page shows as one.
  ASSERT_TRUE(convert_document(source, Format::md, Format::html, dir / "a.html", context));
  auto html = read_document(dir / "a.html", Format::html);
  ASSERT_TRUE(html);
  Document expected = *original;
  // The blocks are the heading at 0, the paragraph at 1, the list items at 2 and 3, and the
  // table's rows at 4 and 5.
  expected[4] = para("a b");
  expected[5] = para("c d");
  EXPECT_EQ(*html, expected);

  // A page of someone else's to Markdown.
  auto page = dir.write("page.html",
                        "<html><head><title>x</title></head><body><h2>Title</h2><p>Some "
                        "<b>bold</b> and <em>italic</em>.</p><ol start=\"2\"><li>two</li>"
                        "<li>three</li></ol><table><tr><td>a</td><td>b</td></tr></table></body>"
                        "</html>");
  ASSERT_TRUE(convert_document(page, Format::html, Format::md, dir / "page.md", context));
  // The list starts at 2 in the page, so its numbers must carry over as 2 and 3 and not begin
  // again at 1.
  EXPECT_EQ(read_text_file(dir / "page.md"),
            "## Title\n\nSome **bold** and *italic*.\n\n2. two\n\n3. three\n\na  b &#32;\n");
}

TEST(DocumentConversionTest, PdfSources) {
  testing::ScratchFolder dir;
  TaskContext context = standalone_context({});
  auto text_pdf = dir / "text.pdf";
  // The leading break leaves the first page blank. It adds no block when read, and the second page
  // adds its break before the words, so the Markdown opens with the page break.
  ASSERT_TRUE(document_to_pdf(std::vector<Block>{block::PageBreak{}, para("Second page words")},
                              text_pdf, standalone_context({})));
  ASSERT_TRUE(convert_document(text_pdf, Format::pdf, Format::md, dir / "text.md", context));
  auto md = read_text_file(dir / "text.md");
  ASSERT_TRUE(md);
  EXPECT_EQ(*md, "<div style=\"page-break-after: always\"></div>\n\nSecond page words\n");

  // Two breaks give pages without words, so the blocks read back are page breaks alone; that must
  // be refused just like a PDF made from no blocks. A txt target takes the streamed path, so the
  // refusal tested is the one made there.
  for (size_t breaks : {0u, 2u}) {
    auto scanned = dir / fmt::format("scanned{}.pdf", breaks);
    ASSERT_TRUE(document_to_pdf(std::vector<Block>(breaks, block::PageBreak{}), scanned,
                                standalone_context({})));
    auto output = dir / fmt::format("scanned{}.txt", breaks);
    EXPECT_EQ(message_of(convert_document(scanned, Format::pdf, Format::txt, output, context)),
              "This PDF has no text layer (it may be scanned).");
    EXPECT_FALSE(fs::exists(output));
  }
}

// A PDF's text written page by page as it is read gives the bytes the whole document's blocks
// give, across the renderer's fresh openings of a long document too.
TEST(DocumentConversionTest, PdfTextIsWrittenPageByPageAsAWhole) {
  if (!init_pdfium_once()) GTEST_SKIP() << "no PDF renderer";
  testing::ScratchFolder dir;
  Document blocks;
  // Two paragraphs a page put separators both within a page and across pages, and the characters
  // *, <, > and & make the Markdown and HTML writers escape text.
  for (int page = 0; page < 70; ++page) {
    if (page > 0) blocks.push_back(block::PageBreak{});
    blocks.push_back(para(fmt::format("Page {} *starts* <here>", page + 1)));
    blocks.push_back(para(fmt::format("and ends {} & so on", page + 1)));
  }
  auto pdf = dir / "long.pdf";
  ASSERT_TRUE(document_to_pdf(blocks, pdf, standalone_context({})));
  auto read = read_document(pdf, Format::pdf);
  ASSERT_TRUE(read);
  // Both sides of the comparison below come from reading this PDF, so pages lost by the reader
  // would go unnoticed there. Seventy pages must give 69 breaks.
  ASSERT_EQ(std::count(read->begin(), read->end(), Block(block::PageBreak{})), 69);
  // The expected bytes come from the writers that take a whole Document, while the conversions
  // below go page by page.
  const std::pair<Format, std::string> targets[] = {
      {Format::txt, write_plain_text(*read)},
      {Format::md, write_markdown(*read)},
      {Format::html, write_html(*read, html_title(*read))},
  };
  for (const auto& [target, whole] : targets) {
    auto output = dir / fmt::format("long.{}", format_extension(target));
    ASSERT_TRUE(convert_document(pdf, Format::pdf, target, output, standalone_context({})));
    EXPECT_EQ(read_text_file(output), whole) << format_extension(target);
  }
}

// A picture of the first page needs the renderer; without it the conversion says so, and either
// way no temporary file stays behind and a PDF source is kept.
TEST(DocumentConversionTest, PictureTargets) {
  testing::ScratchFolder dir;
  // Temporary folders are steered into this one, so that anything left behind can be found by
  // checking that it is empty.
  auto temporary = dir.make_folder("tmp");
  const char* saved = ::getenv("TMPDIR");
  // Copied before the variable is changed, because setenv may invalidate the text getenv points
  // to. Afterwards `saved` serves only to tell whether the variable was set.
  std::string previous = saved ? saved : "";
  ::setenv("TMPDIR", temporary.c_str(), 1);

  auto txt = dir.write("note.txt", "Hello picture");
  auto pdf = dir / "note.pdf";
  ASSERT_TRUE(document_to_pdf(std::vector<Block>{para("Hello")}, pdf, standalone_context({})));
  TaskContext context = standalone_context({});
  // The text source goes through a temporary PDF and the PDF source does not, so the two calls
  // cover both branches of the picture path.
  auto from_text = convert_document(txt, Format::txt, Format::png, dir / "a.png", context);
  auto from_pdf = convert_document(pdf, Format::pdf, Format::jpg, dir / "b.jpg", context);
  bool renderer = init_pdfium_once().has_value();
  for (const Result<std::filesystem::path>* result : {&from_text, &from_pdf}) {
    if (renderer) {
      EXPECT_TRUE(*result);
    } else {
      ASSERT_FALSE(*result);
      EXPECT_EQ(result->error().kind(), CoreError::Kind::PdfUnavailable);
      EXPECT_TRUE(error_text(result->error()).starts_with("PDF rendering isn't available: "));
    }
  }
  // The output must exist exactly when the renderer does: a failed conversion may not leave a file
  // there.
  EXPECT_EQ(fs::exists(dir / "a.png"), renderer);
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_TRUE(fs::is_empty(temporary));

  // A source that cannot be read fails before anything is drawn, and leaves nothing either.
  auto missing = convert_document(dir / "gone.md", Format::md, Format::png, dir / "c.png", context);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "Couldn't read gone.md.");
  EXPECT_TRUE(fs::is_empty(temporary));

  // A variable that was not set is removed again, since setting it to an empty text would not be
  // the same for later tests.
  if (saved) {
    ::setenv("TMPDIR", previous.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
}

}  // namespace
}  // namespace tovik
