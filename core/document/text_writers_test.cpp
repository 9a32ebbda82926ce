/*
 * Checks the plain-text and Markdown writers against exact expected texts held in tables. Small
 * hand-built documents and single runs pin down the output first. The later tests feed the writers
 * from the HTML, Markdown, RTF, Word and plain-text readers, so a change in a reader can fail them
 * too. Two of them go round again: script links are looked for once more after the Markdown is
 * read back, and a text file must come out of the plain-text writer unchanged.
 */
#include "core/document/text_writers.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/document/docx_reader.hpp"
#include "core/document/html_reader.hpp"
#include "core/document/markdown_reader.hpp"
#include "core/document/plain_text_reader.hpp"
#include "core/document/rtf_reader.hpp"

namespace tovik {
namespace {

TextRun bold(std::string text) {
  TextRun r = plain_run(std::move(text));
  r.bold = true;
  return r;
}

// One document with both expected outputs, so that the same blocks go through the two writers. The
// rows are filled by position, which ties them to the order of these members.
struct WriterCase {
  const char* name;
  Document blocks;
  std::string plain, markdown;
};

// Separators and the final line feed are part of each expected text. The empty code block shows
// the rule for a piece without text: "a", a separator, nothing, a separator and "b" give four line
// feeds in a row in plain text. The code block holding three backticks needs a fence of four.
TEST(TextWritersTest, WholeOutputs) {
  WriterCase cases[] = {
      {"no blocks", {}, "\n", "\n"},
      {"paragraph, rule, page break",
       {block::Paragraph{{plain_run("Hello")}}, block::Rule{}, block::PageBreak{}},
       "Hello\n\n\u2014\u2014\u2014\n\n\f\n",
       "Hello\n\n---\n\n<div style=\"page-break-after: always\"></div>\n"},
      {"ordered items 3 and 4",
       {block::ListItem{3, {plain_run("three")}}, block::ListItem{4, {plain_run("four")}}},
       "3. three\n\n4. four\n",
       "3. three\n\n4. four\n"},
      {"bullet item and item number 0",
       {block::ListItem{std::nullopt, {plain_run("dot")}}, block::ListItem{0, {plain_run("zero")}}},
       "\u2022 dot\n\n0. zero\n",
       "- dot\n\n0. zero\n"},
      {"heading level 3", {block::Heading{3, {plain_run("Title")}}}, "Title\n", "### Title\n"},
      {"heading levels 1 and 6 with formatted runs",
       {block::Heading{1, {plain_run("A "), bold("big")}}, block::Heading{6, {plain_run("small")}}},
       "A big\n\nsmall\n",
       "# A **big**\n\n###### small\n"},
      {"quote with a line feed",
       {block::Quote{{plain_run("first\nsecond")}}},
       "first\nsecond\n",
       "> first\\\n> second\n"},
      {"code block holding a fence",
       {block::Code{"x\n```\ny"}},
       "x\n```\ny\n",
       "````\nx\n```\ny\n````\n"},
      {"empty code block between paragraphs",
       {block::Paragraph{{plain_run("a")}}, block::Code{""}, block::Paragraph{{plain_run("b")}}},
       "a\n\n\n\nb\n",
       "a\n\n```\n\n```\n\nb\n"},
      {"neighbouring bold runs are not merged",
       {block::Paragraph{{bold("one"), bold("two")}}},
       "onetwo\n",
       "**one****two**\n"},
      {"markdown characters are escaped",
       {block::Paragraph{{plain_run("*not* `code` # [x](y)")}}},
       "*not* `code` # [x](y)\n",
       "\\*not\\* \\`code\\` # \\[x\\](y)\n"},
  };
  // A failed EXPECT does not end the loop, so one run reports each failing row, told apart by its
  // name.
  for (const auto& c : cases) {
    EXPECT_EQ(write_plain_text(c.blocks), c.plain) << c.name;
    EXPECT_EQ(write_markdown(c.blocks), c.markdown) << c.name;
  }
}

// Covers how white space, code and markers combine within one run. Three blanks become a
// reference, a bare space and a reference, since the two at the line's ends would be lost in
// Markdown. The no-break and em spaces are moved outside the markers too, but stay as they are.
// Code starting with two backticks gets three around it and a space inside each end, which keeps
// its own backticks apart from the delimiters.
TEST(TextWritersTest, MarkdownRuns) {
  struct {
    const char* name;
    // The rows name the fields they set, and C++ wants those names in the order TextRun declares
    // them; fields left out keep their defaults.
    TextRun run;
    std::string out;
  } cases[] = {
      {"plain", TextRun{.text = "word"}, "word"},
      {"spaces inside stay", TextRun{.text = "a  word  b", .bold = true}, "**a  word  b**"},
      {"spaces at the ends as references", TextRun{.text = " word ", .bold = true},
       "&#32;**word**&#32;"},
      {"blank bold run stays bare", TextRun{.text = "   ", .bold = true}, "&#32; &#32;"},
      {"blank linked run stays bare",
       TextRun{.text = "\n", .link = "x", .bold = true, .italic = true, .code = true}, "&#10;"},
      {"empty", TextRun{.text = "", .link = "x", .bold = true}, ""},
      {"italic", TextRun{.text = "it", .italic = true}, "*it*"},
      {"bold italic", TextRun{.text = "both", .bold = true, .italic = true}, "***both***"},
      {"code holding a backtick", TextRun{.text = "a`b", .code = true}, "``a`b``"},
      {"code starting with backticks", TextRun{.text = "``x", .code = true}, "``` ``x ```"},
      {"code keeps markup characters", TextRun{.text = "<b>*", .code = true}, "`<b>*`"},
      {"bold code link",
       TextRun{.text = "f()", .link = "https://x.org/a b(c)", .bold = true, .code = true},
       "[**`f()`**](<https://x.org/a b\\(c\\)>)"},
      {"all four", TextRun{.text = "t", .link = "u", .bold = true, .italic = true, .code = true},
       "[***`t`***](u)"},
      {"unicode spaces outside", TextRun{.text = "\u00a0x\u2003", .bold = true},
       "\u00a0**x**\u2003"},
      {"tab at the line's ends and line feed inside", TextRun{.text = "\ta\nb\t", .italic = true},
       "&#9;*a\\\nb*&#9;"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(markdown_runs({c.run}), c.out) << c.name;
  // No runs give no text at all, not even the line feed that write_markdown puts after an empty
  // document.
  EXPECT_EQ(markdown_runs({}), "");
}

// Wraps a body fragment in a root element that declares the w and r prefixes, and has the
// signature of the other readers so that it fits the table below. A failed read becomes an empty
// document, which is written as "\n" and so still fails a row expecting "one\n".
Document read_docx_body(std::string_view content) {
  return read_docx_xml(
             "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
             "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
             "<w:body>" +
             std::string(content) + "</w:body></w:document>")
      .value_or(Document{});
}

// Whichever reader a link comes from, a target that would run script where the Markdown is
// shown (once a Markdown reader has made it a link again) is left out, and its text stays.
TEST(TextWritersTest, MarkdownLeavesOutScriptLinks) {
  using Reader = Document (*)(std::string_view);
  struct {
    const char* name;
    // A plain function pointer, so each row can bring the reader for its own source format.
    Reader read;
    std::string source;
    std::string markdown;
  } cases[] = {
      {"an HTML link", read_html, "<p><a href=\"javascript:alert(1)\">one</a> two</p>",
       "one two\n"},
      {"a character reference", read_html, "<a href=\"&#106;avascript:alert(1)\">one</a>", "one\n"},
      {"letter case, a tab and spaces", read_html,
       "<a href=\" JaVa&#9;ScRiPt&colon;alert(1)\">one</a>", "one\n"},
      {"vbscript", read_html, "<a href=\"VBScript:MsgBox(1)\">one</a>", "one\n"},
      {"data", read_html,
       "<a href=\"data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;\">one</a>", "one\n"},
      {"formatting inside the link stays", read_html,
       "<a href=\"javascript:x\"><b>one</b> <i>two</i></a>", "**one** *two*\n"},
      {"a web link stays a link", read_html, "<a href=\"https://x.org/data:1\">one</a>",
       "[one](https://x.org/data:1)\n"},
      {"a Markdown link", read_markdown, "[one](javascript:alert(1))", "one\n"},
      {"a reference in a Markdown target", read_markdown, "[one](&#106;avascript:x)", "one\n"},
      {"an autolink", read_markdown, "<javascript:alert(1)>", "javascript:alert(1)\n"},
      {"a link reference definition", read_markdown, "[one][r]\n\n[r]: <vbscript:x>", "one\n"},
      {"a linked image", read_markdown, "[![alt](data:image/png;base64,AAAA)](data:text/html,x)",
       "alt\n"},
      {"an RTF hyperlink field", read_rtf,
       "{\\rtf1{\\field{\\*\\fldinst HYPERLINK \"javascript:alert(1)\"}{\\fldrslt one}}\\par}",
       "one\n"},
      {"a Word hyperlink", read_docx_body,
       "<w:p><w:hyperlink r:id=\"rId9\"><w:r><w:t>one</w:t></w:r></w:hyperlink></w:p>", "one\n"},
  };
  for (const auto& c : cases) {
    const std::string markdown = write_markdown(c.read(c.source));
    EXPECT_EQ(markdown, c.markdown) << c.name;
    // Read back, only the web link is a link.
    for (const Block& b : read_markdown(markdown)) {
      // Looks at the runs of top-level paragraphs; blocks of other kinds are passed over.
      if (const auto* p = std::get_if<block::Paragraph>(&b)) {
        // The message dereferences the link, which is sound because it is evaluated only on
        // failure, and the check can fail only when a link is present.
        for (const TextRun& r : p->runs)
          EXPECT_TRUE(!r.link || r.link->starts_with("https:")) << c.name << ": " << *r.link;
      }
    }
  }
}

// A text file becomes code blocks, which Markdown fences and plain text writes back unchanged:
// text to blocks, to Markdown and to text again keeps every line.
TEST(TextWritersTest, TextThroughMarkdownKeepsContent) {
  // The form feed stands alone between blank lines, so this is read as three blocks: code, page
  // break, code.
  std::string text = "Notes\n  indented *stars* and `ticks`\n\n\f\n\nlast line\n";
  Document blocks = read_plain_text(text);
  EXPECT_EQ(write_markdown(blocks),
            "```\nNotes\n  indented *stars* and `ticks`\n```\n\n"
            "<div style=\"page-break-after: always\"></div>\n\n"
            "```\nlast line\n```\n");
  // Equality holds because the input already has the writer's own layout: one blank line on either
  // side of the form feed and one line feed at the end.
  EXPECT_EQ(write_plain_text(blocks), text);
}

}  // namespace
}  // namespace tovik
