/*
 * Tests the Markdown reader in two ways. Fixed Markdown is compared with the exact blocks it must
 * give, and blocks are sent through write_markdown and then read_markdown and compared with what
 * went in. Documents are mostly compared whole, so the way text is split into runs counts as much
 * as the text; kinds_and_texts loosens this where line feeds split a run. No state is shared
 * between the tests, so they can run in any order.
 */
#include "core/document/markdown_reader.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/document/testing/document_printer.hpp"
#include "core/document/text_writers.hpp"

namespace tovik {
namespace {

using namespace document_testing;

// Numbers count on from the list's first one, a step for each item block made: in "1. a", "b", "2.
// c" the second paragraph takes 2, so c becomes 3 whatever its marker says. Code makes no item
// block, so y after it is still 1. Run boundaries are part of the expectation: a hard break is a
// run "\n", a soft break a run " ", and a cell's end a run of two spaces, while entities and
// escapes join the run around them.
TEST(MarkdownReaderTest, Blocks) {
  struct Case {
    const char* name;
    std::string markdown;
    Document blocks;
  } cases[] = {
      {"heading levels; an empty heading gives nothing",
       "## Two\n\n#\n\n###### Six",
       {block::Heading{2, {run("Two")}}, block::Heading{6, {run("Six")}}}},
      {"ordered list from 3", "3. a\n4. b", {item(3, "a"), item(4, "b")}},
      {"ordered list from 0", "0. a\n1. b\n2. c", {item(0, "a"), item(1, "b"), item(2, "c")}},
      {"bullet list", "- a\n- b", {item(std::nullopt, "a"), item(std::nullopt, "b")}},
      {"tight item followed by a nested list",
       "1. parent\n   - child\n   - second\n2. next",
       {item(1, "parent"), item(std::nullopt, "child"), item(std::nullopt, "second"),
        item(2, "next")}},
      {"loose item of two paragraphs takes two numbers",
       "1. a\n\n   b\n\n2. c",
       {item(1, "a"), item(2, "b"), item(3, "c")}},
      {"item of code only takes no number",
       "1. ```\n   x\n   ```\n2. y",
       {block::Code{"x"}, item(1, "y")}},
      {"table rows",
       "| a | b |\n|---|---|\n| c | d |",
       {para({run("a"), run("  "), run("b"), run("  ")}),
        para({run("c"), run("  "), run("d"), run("  ")})}},
      {"fenced code", "```\none\ntwo\n```\n\n```\n```", {block::Code{"one\ntwo"}, block::Code{""}}},
      {"indented code", "    x\n    y\n", {block::Code{"x\ny"}}},
      {"strong holding emphasis", "**a *b***", {para({run("a ", true), run("b", true, true)})}},
      {"link",
       "[site](http://x.org) after",
       {para({linked("site", "http://x.org"), run(" after")})}},
      {"image alt text and struck text",
       "![alt text](p.png) ~~gone~~",
       {para({run("alt text"), run(" "), run("gone")})}},
      {"hard and soft breaks",
       "a  \nb\\\nc\nd",
       {para({run("a"), run("\n"), run("b"), run("\n"), run("c"), run(" "), run("d")})}},
      {"page-break HTML",
       "<div style=\"page-break-after: always\"></div>\n\n<p>other</p>\n\nx <b>y</b>",
       {block::PageBreak{}, para({run("x "), run("y")})}},
      {"inline page break comes before its paragraph",
       "a <br class=\"page-break\"> b",
       {block::PageBreak{}, para({run("a "), run(" b")})}},
      {"quote, and a heading inside one",
       "> q\n>\n> # h",
       {block::Quote{{run("q")}}, block::Heading{1, {run("h")}}}},
      {"list inside a quote", "> - a", {item(std::nullopt, "a")}},
      {"rule", "a\n\n---\n\nb", {para({run("a")}), block::Rule{}, para({run("b")})}},
      {"inline code is one run",
       "x `a  b\nc` y",
       {para({run("x "), run("a  b c", false, false, true), run(" y")})}},
      {"entities and escapes join the text",
       "a &amp; &copy; &#233; &#0; &nosuch; &Tab;&NewLine;x \\*b\\*",
       {para({run("a & \u00A9 \u00E9 \uFFFD &nosuch; \t\nx *b*")})}},
      {"extensions that stay off",
       "- [ ] task\n\n$x$ H~2~O[^1]",
       {item(std::nullopt, "[ ] task"), para({run("$x$ H"), run("2"), run("O[^1]")})}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_markdown(c.markdown), c.blocks) << c.name;
  }
}

TEST(MarkdownReaderTest, LinkTargetsDecodeEntities) {
  Document blocks = read_markdown("[a](http://x.org/?q=1&amp;r=2)");
  EXPECT_EQ(blocks, (Document{para({linked("a", "http://x.org/?q=1&r=2")})}));
}

// What the Markdown writer writes reads back as the same blocks.
TEST(MarkdownReaderTest, ReadsWhatTheWriterWrites) {
  // Neighbouring runs differ in format, so that each boundary leaves a mark in the written text;
  // two plain runs side by side could come back as one. The 7 checks that a list's start survives,
  // right after an item without a number.
  Document blocks = {
      block::Heading{1, {run("Title")}},
      para({run("plain "), run("bold", true), run(" "), run("it", false, true), run(" "),
            run("code", false, false, true), run(" "), linked("link", "http://x.org")}),
      item(std::nullopt, "dot"),
      item(7, "seven"),
      block::Quote{{run("quoted")}},
      block::Code{"int x;\nint y;"},
      block::Rule{},
      block::PageBreak{},
      para({run("end")}),
  };
  EXPECT_EQ(read_markdown(write_markdown(blocks)), blocks);
}

// Each block's kind and text: a hard break is a run of its own when read, so text that holds
// line feeds comes back as the same text in more runs.
std::vector<std::pair<size_t, std::string>> kinds_and_texts(const Document& blocks) {
  std::vector<std::pair<size_t, std::string>> out;
  for (const Block& b : blocks) {
    std::string text;
    std::visit(
        [&](const auto& v) {
          // A kind without runs leaves the text empty, so just its index is compared.
          if constexpr (requires { v.runs; }) {
            for (const TextRun& r : v.runs) {
              // Joining the texts throws the formatting away, so it is checked here. A bare
              // address wrongly made a link would otherwise pass, its text being the same.
              EXPECT_FALSE(r.bold || r.italic || r.code || r.link) << r.text;
              text += r.text;
            }
          }
        },
        b);
    // The index tells the kinds apart, so a quotation that comes back as a paragraph fails even
    // when its text matches.
    out.emplace_back(b.index(), std::move(text));
  }
  return out;
}

// Text that Markdown would read as markup comes back as the same text through the writer:
// each case is one block, written and read again.
TEST(MarkdownReaderTest, EscapedTextReadsBackAsWritten) {
  const char* texts[] = {
      "<script>x</script>",
      "<div>\n\nraw</div>",
      "<http://x.org> and <a@b.org>",
      "*stars* and **more** and * alone",
      "_under_ __score__ snake_case _x",
      "# not a heading",
      "###### six",
      "a # b #",
      "back\\slash \\* \\",
      "`tick` ``two`` ```",
      "[x](y) [ref]: z ![alt](p.png)",
      "[ref]: http://x.org",
      "- dash",
      "+ plus",
      "1. one",
      "12) twelve",
      "2020. a year",
      "> quote",
      "| a | b |\n|---|---|",
      "&amp; &copy; &#65; & alone &",
      "    four spaces",
      "\tatab",
      " lead and trail ",
      "---",
      "***",
      "___",
      "===",
      "~~struck~~ ~one~",
      "```\ncode",
      "~~~",
      "line\nbreak",
      "two\n\nbreaks",
      "ends in a break\n",
      "a\n# b\n- c\n> d\n1. e\n    f",
      "a\r\nb",
      "end\\",
      "!",
      "x <!-- comment --> y",
      "$math$ and \\(x\\)",
  };
  for (const char* text : texts) {
    // The same text meets different rules in each kind: after a quotation's or an item's marker,
    // "- dash" could open a nested list, just as it could open a list at the start of a paragraph.
    const Block kinds[] = {para({run(text)}), block::Quote{{run(text)}}, item(std::nullopt, text),
                           item(9, text)};
    for (const Block& b : kinds) {
      // With one block in, a text that breaks in two, as "two\n\nbreaks" would at a bare blank
      // line, shows as a longer list.
      const Document blocks = {b};
      const std::string markdown = write_markdown(blocks);
      EXPECT_EQ(kinds_and_texts(read_markdown(markdown)), kinds_and_texts(blocks)) << markdown;
    }
  }
  // Headings hold one line; every other character comes back.
  for (const char* text : {"# x #", "a # b ##", "<b>", "*x*", " ## ", "C#"}) {
    // Unescaped, a closing " #" is dropped from a heading and spaces at its ends are stripped,
    // which "# x #" and " ## " try. With no line feeds to split the run, whole blocks can be
    // compared.
    const Document blocks = {block::Heading{2, {run(text)}}};
    const std::string markdown = write_markdown(blocks);
    EXPECT_EQ(read_markdown(markdown), blocks) << markdown;
  }
}

// Formatted runs and link targets that hold markup characters come back whole.
TEST(MarkdownReaderTest, FormattedRunsReadBackAsWritten) {
  // Code that holds backticks needs a delimiter of another length, and padding where it starts or
  // ends with one. An unbracketed target stops at its first space. The target holding "&amp;" must
  // keep those five characters, although the reader decodes entities in targets.
  const Runs cases[] = {
      {run("a "), run("<b>*bold*</b>", true), run(" z")},
      {run("x "), run("it_is", false, true)},
      {run("`ticks` ``and``", false, false, true)},
      {run("``", false, false, true)},
      {linked("text [with] brackets", "http://x.org/a_(b)?c=1&d=2")},
      {linked("spaced", "a file name.md")},
      {linked("odd", "<x>\\y&amp;")},
      {run("p "), linked("<script>", "https://x.org/?q=<b>")},
  };
  for (const Runs& runs : cases) {
    const Document blocks = {para(runs)};
    const std::string markdown = write_markdown(blocks);
    EXPECT_EQ(read_markdown(markdown), blocks) << markdown;
  }
}

// A fenced block's text comes back line for line, whatever fences it holds.
TEST(MarkdownReaderTest, CodeBlocksReadBackAsWritten) {
  // A line of three backticks would close a fence of three, and "````" one of up to four, so the
  // fence must outdo its content. The empty string must still give a block.
  for (const char* code : {"x\n```\ny", "````", "~~~\n~~~", "  indented\n<b>*x*</b>", ""}) {
    const Document blocks = {block::Code{code}};
    EXPECT_EQ(read_markdown(write_markdown(blocks)), blocks) << code;
  }
}

// Flattening leaves one quotation out of 100000 levels. In the list, line i is indented by 2 * i
// spaces, which puts each item inside the one before; the input comes to about 4 MB, and each of
// the 2000 levels must still give its own item.
TEST(MarkdownReaderTest, DeepNestingIsBounded) {
  EXPECT_EQ(read_markdown(std::string(100000, '>') + " deep"),
            (Document{block::Quote{{run("deep")}}}));
  std::string lists;
  for (int i = 0; i < 2000; ++i)
    lists += std::string(static_cast<size_t>(i) * 2, ' ') + "- x\n";
  EXPECT_EQ(read_markdown(lists).size(), 2000u);
}

}  // namespace
}  // namespace tovik
