/*
 * Checks read_rtf by comparing the Document it returns for short RTF sources with one built by
 * hand from run and para. Two tests walk lists of cases, one for table markup and one for other
 * control words, escapes and destinations; a third feeds extreme nesting, and the last sends a
 * Document through write_rtf and back. The expected values spell out where runs begin and end as
 * well as their text, so a change in how the reader splits runs shows up here too.
 */
#include "core/document/rtf_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/document/rtf_writer.hpp"
#include "core/document/testing/document_printer.hpp"

namespace tovik {
namespace {

using namespace document_testing;

// The name is streamed into the failure message, since the cases of a test share one loop. The
// source is a std::string because the table cases join it from pieces.
struct RtfReaderCase {
  const char* name;
  std::string rtf;
  Document blocks;
};

// Cells, rows and paragraph ends part words in and after tables, nested ones too: a cell's end is
// two spaces, a row is a paragraph.
TEST(RtfReaderTest, TablesPartTheirWords) {
  // The space at the end only delimits \cellx4000 and is consumed, so it adds nothing to the
  // expected text.
  const std::string row = "\\trowd\\cellx2000\\cellx4000 ";
  // In "a\cell b\cell\row" each \cell adds a plain run of two spaces, the last one too, and \row
  // ends the paragraph. The space after \cell is its delimiter, not text. The parting stays a run
  // of its own even between plain neighbours. Two empty cells leave nothing but white space, so
  // that paragraph is dropped.
  RtfReaderCase cases[] = {
      {"two cells, then a paragraph",
       "{\\rtf1 " + row + "\\pard\\intbl one\\cell two\\cell\\row\\pard after\\par}",
       {para({run("one"), run("  "), run("two"), run("  ")}), para({run("after")})}},
      {"text right after the row's end",
       "{\\rtf1 " + row + "\\intbl a\\cell b\\cell\\row Outside\\par}",
       {para({run("a"), run("  "), run("b"), run("  ")}), para({run("Outside")})}},
      {"two rows",
       row + "\\intbl a\\cell b\\cell\\row " + row + "\\intbl c\\cell d\\cell\\row",
       {para({run("a"), run("  "), run("b"), run("  ")}),
        para({run("c"), run("  "), run("d"), run("  ")})}},
      {"a cell of two paragraphs",
       row + "\\intbl a\\par b\\cell c\\cell\\row",
       {para({run("a")}), para({run("b"), run("  "), run("c"), run("  ")})}},
      {"a bold cell keeps its bold, the parting is plain",
       row + "\\intbl{\\b a}\\cell\\b b\\cell\\row",
       {para({run("a", true), run("  "), run("b", true), run("  ")})}},
      {"a nested table",
       "{\\rtf1 \\trowd\\cellx4000 \\pard\\intbl Outer\\par"
       "\\pard\\intbl\\itap2 Inner\\nestcell Deep\\nestcell"
       "{\\*\\nesttableprops\\trowd\\cellx1000\\cellx2000\\nestrow}{\\nonesttables\\par}"
       "\\pard\\intbl after\\cell\\row\\pard Outside\\par}",
       {para({run("Outer")}), para({run("Inner"), run("  "), run("Deep"), run("  ")}),
        para({run("after"), run("  ")}), para({run("Outside")})}},
      {"a nested row without its properties' group still parts its cells",
       "\\intbl Outer \\itap2 a\\nestcell b\\nestcell after\\cell\\row Outside",
       {para({run("Outer a"), run("  "), run("b"), run("  "), run("after"), run("  ")}),
        para({run("Outside")})}},
      {"a table in a skipped group parts nothing",
       "{\\*\\x a\\cell b\\row}c{\\*\\nesttableprops x\\nestcell}d",
       {para({run("c"), run("d")})}},
      {"empty cells make no paragraph", row + "\\intbl\\cell\\cell\\row x", {para({run("x")})}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_rtf(c.rtf), c.blocks) << c.name;
}

TEST(RtfReaderTest, Documents) {
  RtfReaderCase cases[] = {
      {"tables and information are skipped",
       "{\\rtf1\\ansi{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red0\\green0\\blue0;}"
       "{\\info{\\title T}}{\\*\\generator Gen{\\b x}}Body\\par}",
       {para({run("Body")})}},
      {"bold off with parameter 0; one delimiting space is consumed",
       "{\\rtf1 \\b bold\\b0  plain\\par}",
       {para({run("bold", true), run(" plain")})}},
      {"b with parameters 1 and 2 switches on",
       "{\\b1 x}{\\b2 y}",
       {para({run("x", true), run("y", true)})}},
      {"a group italicises only its own text",
       "{\\rtf1 a{\\i b}c\\par}",
       {para({run("a"), run("b", false, true), run("c")})}},
      {"plain ends bold and italic", "\\b\\i x\\plain y", {para({run("x", true, true), run("y")})}},
      {"hexadecimal escapes as Windows-1252",
       "\\'e9\\'80\\'81\\'zz\\'4",
       {para({run("\u00E9\u20AC\u0081")})}},
      {"unicode with fallback", "\\u8364?\\u-3913?", {para({run("\u20AC\uF0B7")})}},
      {"a surrogate pair is one character", "\\u-10179?\\u-8704?x", {para({run("\U0001F600x")})}},
      {"a lone surrogate is a replacement character", "\\u-10179?x", {para({run("\uFFFDx")})}},
      {"uc2 skips two fallback characters, uc0 none",
       "{\\uc2\\u8364\\'80\\'80x}{\\uc0\\u8364 y}",
       {para({run("\u20ACx"), run("\u20ACy")})}},
      {"a hexadecimal fallback is skipped", "\\u233\\'e9z", {para({run("\u00E9z")})}},
      {"two pars give one paragraph", "a\\par\\par b", {para({run("a")}), para({run("b")})}},
      {"text without par", "just text", {para({run("just text")})}},
      {"page and sect",
       "a\\page b\\sect c",
       {para({run("a")}), block::PageBreak{}, para({run("b")}), para({run("c")})}},
      {"line, tab, tilde and braces",
       "a\\line b\\tab c\\~d\\{e\\}\\\\",
       {para({run("a\nb\tc\u00A0d{e}\\")})}},
      {"named characters",
       "\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote",
       {para({run("\u2014\u2013\u2022\u2018\u2019\u201C\u201D")})}},
      {"line ends in the source are ignored", "a\r\nb\nc", {para({run("abc")})}},
      {"a backslash before a line end ends a paragraph",
       "one\\\ntwo\\\r\n",
       {para({run("one")}), para({run("two")})}},
      {"headers, footers and pictures are skipped",
       "{\\headerl H}{\\footerf F}{\\pict 0a0b}{\\object O}{\\stylesheet S}{\\listtable L}"
       "{\\listoverridetable M}t",
       {para({run("t")})}},
      {"a destination later in the group does not skip it",
       "{ \\fonttbl kept}",
       {para({run(" kept")})}},
      {"unbalanced closing braces are ignored", "}}a}{\\b b", {para({run("a"), run("b", true)})}},
      {"a backslash at the end ends the reading", "a\\", {para({run("a")})}},
      {"blank paragraphs are dropped", "  \\par\\tab\\par", {}},
      {"an unknown word and its parameter vanish",
       "\\foo-12 x\\bar99999999999 y",
       {para({run("xy")})}},
  };
  for (const RtfReaderCase& c : cases) {
    EXPECT_EQ(read_rtf(c.rtf), c.blocks) << c.name;
  }
}

TEST(RtfReaderTest, DeepAndUnbalancedNestingIsBounded) {
  // A reader that recursed once per brace could exhaust the stack here. No group is closed, yet
  // the text must still come out.
  std::string deep(100000, '{');
  deep += "\\b deep";
  EXPECT_EQ(read_rtf(deep), (Document{para({run("deep", true)})}));
  // The closing braces end the bold but not the paragraph, so " after" joins it as a plain run.
  // Its leading space is text because it follows a brace, not a control word.
  std::string closed = deep + std::string(100000, '}') + " after";
  EXPECT_EQ(read_rtf(closed), (Document{para({run("deep", true), run(" after")})}));
}

// What the writer writes, the reader reads back: every character, bold and italic, paragraphs
// and page breaks (the other kinds come back as paragraphs).
TEST(RtfReaderTest, ReadsWhatTheWriterWrites) {
  Document written = {
      block::Heading{2, {run("Title")}},
      block::Paragraph{{run("plain "), run("bold", true), run(" and "), run("it", false, true)}},
      block::Paragraph{{run("{braces} \\ tab\tline\nend \u20AC\u00E9\U0001F600")}},
      block::PageBreak{},
      block::Quote{{run("quoted")}},
  };
  // The heading returns bold and the quote italic because the writer sets \b and \i for their
  // whole groups; the heading's level and the quote's indent are lost.
  Document expected = {
      para({run("Title", true)}),
      para({run("plain "), run("bold", true), run(" and "), run("it", false, true)}),
      para({run("{braces} \\ tab\tline\nend \u20AC\u00E9\U0001F600")}),
      block::PageBreak{},
      para({run("quoted", false, true)}),
  };
  EXPECT_EQ(read_rtf(write_rtf(written)), expected);
}

}  // namespace
}  // namespace tovik
