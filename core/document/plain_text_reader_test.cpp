#include "core/document/plain_text_reader.hpp"

#include <string>

#include <gtest/gtest.h>

#include "core/document/text_writers.hpp"

namespace tovik {
namespace {

Block code(std::string text) {
  return block::Code{std::move(text)};
}
const Block page_break = block::PageBreak{};

TEST(PlainTextReaderTest, Blocks) {
  struct {
    const char* name;
    std::string text;
    Document blocks;
  } cases[] = {
      {"empty", "", {}},
      {"blank lines only", "\n\n  \n\t\n\n", {}},
      {"two pieces", "one\ntwo\n\nthree\n", {code("one\ntwo"), code("three")}},
      {"windows line ends", "one\r\ntwo\r\n\r\nthree\r\n", {code("one\ntwo"), code("three")}},
      {"lone carriage return stays", "a\rb\r\rc", {code("a\rb\r\rc")}},
      {"three line feeds", "one\n\n\ntwo", {code("one"), code("\ntwo")}},
      {"leading indentation stays",
       "\n\n    indented\n  next  \nend   ",
       {code("    indented\n  next  \nend")}},
      {"form feed alone", "text\n\n\f\n\nmore", {code("text"), page_break, code("more")}},
      {"form feed with spaces around", "a\n\n  \f \n\nb", {code("a"), page_break, code("b")}},
      {"two form feeds are blank", "a\n\n\f\f\n\nb", {code("a"), code("b")}},
      {"form feed ending a line", "text\f\n\nmore", {code("text"), code("more")}},
      {"form feed inside text", "te\fxt", {code("te\fxt")}},
      {"trailing unicode space", "x\u00a0\u3000", {code("x")}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_plain_text(c.text), c.blocks) << c.name;
}

// What the plain-text writer makes of plain text, the reader makes back into the same blocks.
TEST(PlainTextReaderTest, RoundTripThroughWriter) {
  const char* texts[] = {
      "Title\n\nFirst paragraph\nwith two lines.\n\n\f\n\n    indented code\n\nlast",
      "a\r\nb\r\n\r\n\r\n\r\nc\n",
      "",
  };
  for (const char* text : texts) {
    Document blocks = read_plain_text(text);
    EXPECT_EQ(read_plain_text(write_plain_text(blocks)), blocks) << text;
  }
}

}  // namespace
}  // namespace tovik
