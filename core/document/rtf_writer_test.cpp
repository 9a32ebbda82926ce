/*
 * Compares write_rtf's output with literal strings, character for character. One test fixes the
 * header and the empty document; the other gives small documents covering the block kinds, run
 * formatting, escapes and characters beyond ASCII. A change in spacing, control word order or line
 * ends therefore fails here even if readers would show the same page.
 */
#include "core/document/rtf_writer.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/document/testing/document_printer.hpp"

namespace tovik {
namespace {

using namespace document_testing;

// Held apart from the writer's own constant, so that changing the header there fails here instead
// of altering both sides.
constexpr std::string_view kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier "
    "New;}}\n\\f0\\fs24\n";

TEST(RtfWriterTest, HeaderIsTheFixed98Characters) {
  EXPECT_EQ(kHeader.size(), 98u);
  EXPECT_EQ(write_rtf({}), std::string(kHeader) + "}");
}

TEST(RtfWriterTest, WholeOutputs) {
  // This local hides the helper function of the same name. Its link leaves no trace in the output:
  // "see " and "site" come out side by side without a group.
  TextRun linked = run("site");
  linked.link = "https://example.com";
  // The body is what stands between the header and the final brace, so it includes the line feed
  // after each block.
  struct Case {
    const char* name;
    Document blocks;
    std::string body;
  } cases[] = {
      {"heading sizes",
       {block::Heading{1, {run("A")}}, block::Heading{6, {run("F")}}, block::Heading{0, {run("Z")}},
        block::Heading{9, {run("N")}}},
       "{\\pard\\sb240\\sa120\\b\\fs44 A\\par}\n{\\pard\\sb240\\sa120\\b\\fs24 F\\par}\n"
       "{\\pard\\sb240\\sa120\\b\\fs24 Z\\par}\n{\\pard\\sb240\\sa120\\b\\fs24 N\\par}\n"},
      {"levels 2 to 4",
       {block::Heading{2, {run("b")}}, block::Heading{3, {run("c")}},
        block::Heading{4, {run("d")}}},
       "{\\pard\\sb240\\sa120\\b\\fs36 b\\par}\n{\\pard\\sb240\\sa120\\b\\fs30 c\\par}\n"
       "{\\pard\\sb240\\sa120\\b\\fs26 d\\par}\n"},
      {"link and plain runs",
       {block::Paragraph{{run("see "), linked}}},
       "{\\pard\\sa160 see site\\par}\n"},
      {"formatted runs",
       {block::Paragraph{{run("b", true), run("i", false, true), run("all", true, true, true)}}},
       "{\\pard\\sa160 {\\b b}{\\i i}{\\b\\i\\f1 all}\\par}\n"},
      {"escapes",
       {block::Paragraph{{run("{a}\\b\tc")}}},
       "{\\pard\\sa160 \\{a\\}\\\\b\\tab c\\par}\n"},
      {"list items",
       {block::ListItem{std::nullopt, {run("dot")}}, block::ListItem{3, {run("three")}}},
       "{\\pard\\li360\\fi-240\\sa80 \\bullet\\tab dot\\par}\n"
       "{\\pard\\li360\\fi-240\\sa80 3.\\tab three\\par}\n"},
      {"quote, code, rule",
       {block::Quote{{run("q")}}, block::Code{"x\ny"}, block::Rule{}},
       "{\\pard\\li480\\sa160\\i q\\par}\n{\\pard\\sa160\\f1\\fs20 x\\line y\\par}\n"
       "{\\pard\\brdrb\\brdrs\\brdrw10\\sa160 \\par}\n"},
      {"page break between paragraphs",
       {block::Paragraph{{run("one")}}, block::PageBreak{}, block::Paragraph{{run("two")}}},
       "{\\pard\\sa160 one\\par}\n\\page\n{\\pard\\sa160 two\\par}\n"},
      {"characters beyond ASCII",
       {block::Paragraph{{run("\u20AC \u00E9 \uFFFD \U0001F600")}}},
       "{\\pard\\sa160 \\u8364? \\u233? \\u-3? \\u-10179?\\u-8704?\\par}\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write_rtf(c.blocks), std::string(kHeader) + c.body + "}") << c.name;
  }
}

}  // namespace
}  // namespace tovik
