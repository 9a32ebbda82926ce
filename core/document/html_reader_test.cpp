#include "core/document/html_reader.hpp"

#include <string>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include "core/document/html_writer.hpp"
#include "core/document/markdown_reader.hpp"
#include "core/document/testing/document_printer.hpp"
#include "core/document/text_writers.hpp"

namespace tovik {
namespace {

using namespace document_testing;

// The processor time this process has used.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(HtmlReaderTest, Pages) {
  struct Case {
    const char* name;
    std::string html;
    Document blocks;
  } cases[] = {
      {"script, style, head, img, iframe and svg leave nothing",
       "<html><head><title>T</title><style>p{}</style></head><body><script>var x = 1;</script>"
       "<p>a<img alt=\"pic\" src=\"x.png\"><iframe>f</iframe><svg><text>s</text></svg>b</p>",
       {para({run("ab")})}},
      {"headings, paragraphs and white space",
       "<h2>\n  Two  words </h2>\n<p>  one\n   two\t</p>text in body",
       {block::Heading{2, {run("Two words")}}, para({run("one two")}),
        para({run("text in body")})}},
      {"lists with start numbers and nesting",
       "<ol start=\"3\"><li>a</li><li>b<ul><li>c</li></ul></li></ol><ol><li>d</li></ol>",
       {item(3, "a"), item(4, "b"), item(std::nullopt, "c"), item(1, "d")}},
      {"formatting and links",
       "<p><strong>b <em>bi</em></strong> <i>i</i> <code>c</code> <a "
       "href=\"http://x.org/?a&amp;b\">l</a></p>",
       {para({run("b ", true), run("bi", true, true), run(" "), run("i", false, true), run(" "),
              run("c", false, false, true), run(" "), linked("l", "http://x.org/?a&b")})}},
      {"quote, code, rule and line break",
       "<blockquote><p>q</p><h3>h</h3></blockquote><pre><code>x &lt; y\n  z\n</code></pre><hr>"
       "<p>a<br>b</p>",
       {block::Quote{{run("q")}}, block::Heading{3, {run("h")}}, block::Code{"x < y\n  z"},
        block::Rule{}, para({run("a"), run("\n"), run("b")})}},
      {"table rows",
       "<table><tr><th> a </th><th>b</th></tr><tr><td>c</td><td>d</td></tr></table>",
       {para({run("a"), run("  "), run("b"), run("  ")}),
        para({run("c"), run("  "), run("d"), run("  ")})}},
      {"a pre inside a pre is one code block",
       "<pre>a<pre>b</pre>c</pre><p>d</p>",
       {block::Code{"abc"}, para({run("d")})}},
      {"page break",
       "<p>a</p><div style=\"page-break-after: always\"></div><p>b</p>",
       {para({run("a")}), block::PageBreak{}, para({run("b")})}},
      {"entities",
       "<p>&copy; &eacute; &#x1F600; &amp;</p>",
       {para({run("\u00A9 \u00E9 \U0001F600 &")})}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_html(c.html), c.blocks) << c.name;
  }
}

// What the HTML writer writes reads back as the same blocks (but for the list numbers, which
// HTML does not keep beyond the first).
TEST(HtmlReaderTest, ReadsWhatTheWriterWrites) {
  Document blocks = {
      block::Heading{1, {run("Title")}},
      para({run("plain "), run("bold", true), run(" "), run("it", false, true), run(" "),
            run("code", false, false, true), run(" "), linked("link", "http://x.org/\"q\"")}),
      item(std::nullopt, "dot"),
      item(1, "one"),
      item(2, "two"),
      block::Quote{{run("quoted")}},
      block::Code{"int x < 1;\nint y;"},
      block::Rule{},
      block::PageBreak{},
      para({run("a & b")}),
  };
  EXPECT_EQ(read_html(write_html(blocks, "Title")), blocks);
}

// gumbo turns a numeric reference past the 32-bit range into bytes that are not UTF-8; the reader
// must still give text, with the replacement character there, in the text and in links alike.
TEST(HtmlReaderTest, HugeNumericReferencesStayText) {
  const std::string huge = "&#0511111111111111111111111111111104;";
  EXPECT_EQ(read_html("<p>H" + huge + "</p>"), Document{para({run("H\uFFFD")})});
  Document linked_page = read_html("<p><a href=\"x" + huge + "\">y</a></p>");
  ASSERT_EQ(linked_page.size(), 1u);
  const auto& runs = std::get<block::Paragraph>(linked_page[0]).runs;
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].link.has_value());
  EXPECT_EQ(*runs[0].link, "x\uFFFD");
}

TEST(HtmlReaderTest, DeepNestingIsBoundedInTime) {
  std::string deep;
  for (int i = 0; i < 100000; ++i)
    deep += "<div>";
  deep += "deep";
  EXPECT_GT(html_nesting_bound(deep), kHtmlMaxDepth);
  // Too deep to parse as HTML: read as Markdown text, where it is one HTML block.
  EXPECT_EQ(read_html(deep), read_markdown(deep));

  std::string slashes;
  for (int i = 0; i < 5000; ++i)
    slashes += "<span/>";
  EXPECT_EQ(html_nesting_bound(slashes), 5000u);

  struct Case {
    const char* html;
    size_t bound;
  } bounds[] = {
      {"<div><div></div></div><div>", 2},
      {"<div></span></span><div>", 2},
      {"<p><p><li><li><br><img>", 0},
      {"<!-- <div><div> --><script>'<div>'</script><svg><g><g></svg>", 0},
      // What attribute values and text hold is not a tag.
      {"<div title=\"</div>\"><div title='</div>'><div a = \"x>y\"><div a=x\"y>", 4},
      {"<div title=\"\"</div>", 1},
      {"a < b <3 </3 <div>", 1},
  };
  for (const Case& c : bounds)
    EXPECT_EQ(html_nesting_bound(c.html), c.bound) << c.html;

  // Nesting hidden from a scan that takes every "<" for a tag: the page is still too deep to parse,
  // and reading it stays linear, well within a second of processor time.
  std::string hidden;
  for (int i = 0; i < 150000; ++i)
    hidden += "<div title=\"</div>\">";
  EXPECT_EQ(html_nesting_bound(hidden), 150000u);
  const double before = cpu_seconds();
  EXPECT_EQ(read_html(hidden), read_markdown(hidden));
  EXPECT_LT(cpu_seconds() - before, 10.0);

  std::string wide;
  for (int i = 0; i < 3000; ++i)
    wide += "<p>x</p><div><span>y</span></div>";
  EXPECT_EQ(read_html(wide).size(), 6000u);
}

}  // namespace
}  // namespace tovik
