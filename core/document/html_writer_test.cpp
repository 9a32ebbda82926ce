/*
 * Compares the HTML writer's output with literal markup: whole pages first, then the title, single
 * runs and link targets. page() wraps an expected body in the fixed head and foot, and bullet(),
 * numbered() and plain_para() build one-run blocks for the input documents. The cases sit in
 * tables, and each loop streams the row's name or target so that a failure says which one broke.
 */
#include "core/document/html_writer.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// The page as a reader sees it: fixed lines around the title and the body.
std::string page(std::string_view title, std::string_view body) {
  // The head and style sheet are spelled out byte for byte, so a change to either in the writer
  // must be made here too. The title and body go in as they are, so callers pass them already
  // escaped.
  std::string out;
  out += "<!doctype html>\n";
  out += "<html lang=\"en\">\n";
  out += "<head>\n";
  out += "<meta charset=\"utf-8\">\n";
  out += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  out += "<title>" + std::string(title) + "</title>\n";
  out += "<style>\n";
  out +=
      "body{font:16px/1.6 -apple-system,'Segoe UI',Helvetica,Arial,sans-serif;max-width:46rem;"
      "margin:3rem auto;padding:0 1.25rem;color:#1d1d24}\n";
  out += "pre,code{font-family:ui-monospace,Menlo,Consolas,monospace;font-size:.9em}\n";
  out += "pre{background:#f4f4f8;padding:1rem;border-radius:8px;overflow:auto}\n";
  out += "blockquote{border-left:3px solid #5b5bff;margin-left:0;padding-left:1rem;color:#555}\n";
  out += "a{color:#4b45f2}\n";
  out += "</style>\n";
  out += "</head>\n";
  out += "<body>\n";
  // An empty body still gets its line feed, so a page without blocks has one blank line between
  // its body tags.
  out += std::string(body) + "\n";
  out += "</body>\n";
  out += "</html>\n";
  return out;
}

Block bullet(std::string text) {
  return block::ListItem{std::nullopt, {plain_run(std::move(text))}};
}
Block numbered(uint32_t n, std::string text) {
  return block::ListItem{n, {plain_run(std::move(text))}};
}
Block plain_para(std::string text) {
  return block::Paragraph{{plain_run(std::move(text))}};
}

// Expected bodies have a line feed between elements but none at the end, since page() adds the
// last one.
TEST(HtmlWriterTest, WholePages) {
  // Used twice in one paragraph by the last case, to show that runs of equal formatting are not
  // merged.
  TextRun strong = plain_run("b");
  strong.bold = true;
  struct {
    const char* name;
    Document blocks;
    std::string title, body;
  } cases[] = {
      {"no blocks", {}, "Document", ""},
      {"bullets then numbered then paragraph",
       {bullet("a"), bullet("b"), numbered(1, "c"), plain_para("d")},
       "Document",
       "<ul>\n<li>a</li>\n<li>b</li>\n</ul>\n<ol>\n<li>c</li>\n</ol>\n<p>d</p>"},
      {"numbered 3 and 4 get no start number",
       {numbered(3, "three"), numbered(4, "four")},
       "T",
       "<ol>\n<li>three</li>\n<li>four</li>\n</ol>"},
      {"every other block kind",
       {block::Heading{2, {plain_run("Head")}}, block::Quote{{plain_run("q")}}, block::Rule{},
        block::PageBreak{}, block::Heading{6, {plain_run("six")}}},
       "Head",
       "<h2>Head</h2>\n<blockquote>q</blockquote>\n<hr>\n"
       "<div style=\"page-break-after: always\"></div>\n<h6>six</h6>"},
      {"code block escaped, line feeds kept",
       {block::Code{"if a < b &&\n  c > \"d\""}},
       "x",
       "<pre><code>if a &lt; b &amp;&amp;\n  c &gt; \"d\"</code></pre>"},
      {"empty code block", {block::Code{""}}, "x", "<pre><code></code></pre>"},
      {"list closed before a following block and reopened",
       {bullet("a"), plain_para("p"), bullet("b")},
       "x",
       "<ul>\n<li>a</li>\n</ul>\n<p>p</p>\n<ul>\n<li>b</li>\n</ul>"},
      {"neighbouring bold runs stay apart",
       {block::Paragraph{{strong, strong}}},
       "x",
       "<p><strong>b</strong><strong>b</strong></p>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(write_html(c.blocks, c.title), page(c.title, c.body)) << c.name;
  }
}

TEST(HtmlWriterTest, TitleIsEscaped) {
  // The quotation marks stay as they are, because a title is element text and not an attribute.
  EXPECT_EQ(write_html({}, "a < b & \"c\""), page("a &lt; b &amp; \"c\"", ""));
}

// Members a case doesn't name keep their defaults. Those it names must follow the order in which
// TextRun declares them, as designated initializers require.
TEST(HtmlWriterTest, Runs) {
  struct {
    const char* name;
    TextRun run;
    std::string out;
  } cases[] = {
      {"line feed and ampersand", TextRun{.text = "a\nb & \"c\""}, "a<br>b &amp; \"c\""},
      {"quote in link target", TextRun{.text = "x", .link = "a\"b&c"},
       "<a href=\"a&quot;b&amp;c\">x</a>"},
      {"all four nest a, strong, em, code",
       TextRun{.text = "t", .link = "u", .bold = true, .italic = true, .code = true},
       "<a href=\"u\"><strong><em><code>t</code></em></strong></a>"},
      {"empty bold run", TextRun{.text = "", .bold = true}, "<strong></strong>"},
      {"white space not trimmed", TextRun{.text = "  x ", .italic = true}, "<em>  x </em>"},
      {"tags in text escaped", TextRun{.text = "<br>", .code = true}, "<code>&lt;br&gt;</code>"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(html_run(c.run), c.out) << c.name;
  EXPECT_EQ(html_runs({}), "");
}

// A link that would run script, or show a page it carries itself, is left out as a browser
// would read its target; its text stays. Other targets, relative ones included, stay links.
TEST(HtmlWriterTest, ScriptLinksAreLeftOut) {
  // Some rows hide the scheme behind letter case, white space or control characters, others behind
  // character references: "&#x6A;&#x61;vascript:x" decodes to "javascript:x" before the schemes
  // are compared.
  const char* refused[] = {
      "javascript:alert(1)",
      "JavaScript:alert(1)",
      " \t\njava\tscript:alert(1)",
      "\x01javascript:alert(1)",
      "java\nscript:alert(1)",
      "vbscript:msgbox(1)",
      "VBSCRIPT:x",
      "data:text/html,<script>alert(1)</script>",
      "DATA:text/html;base64,PHNjcmlwdD4=",
      "data:image/svg+xml,<svg onload=alert(1)>",
      "javascript&colon;alert(1)",
      "&#106;avascript:alert(1)",
      "&#x6A;&#x61;vascript:x",
      "jav&Tab;ascript:x",
  };
  for (const char* target : refused) {
    // Bold is set to show that only the link goes, while the formatting and the escaping of the
    // text remain.
    const TextRun run{.text = "click <me>", .link = target, .bold = true};
    EXPECT_EQ(html_run(run), "<strong>click &lt;me&gt;</strong>") << target;
  }
  // The scheme words here stand further in, or lack their colon; only the start of a target
  // decides.
  const char* kept[] = {"https://x.org/a?javascript:1", "mailto:a@x.org", "page.html#data:x",
                        "notes/javascript.html",        "#top",           "ftp://x.org/data:1"};
  for (const char* target : kept) {
    const TextRun run{.text = "x", .link = target};
    EXPECT_TRUE(html_run(run).starts_with("<a href=\"")) << target;
  }
}

}  // namespace
}  // namespace tovik
