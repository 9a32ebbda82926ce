#include "core/document/markdown_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/document/testing/document_printer.hpp"
#include "core/document/text_writers.hpp"

namespace tovik {
namespace {

using namespace document_testing;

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
       "a &amp; &copy; &#233; &#0; &nosuch; \\*b\\*",
       {para({run("a & \u00A9 \u00E9 \uFFFD &nosuch; *b*")})}},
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
