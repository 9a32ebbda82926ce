/*
 * Writes document blocks as one HTML page, either piece by piece through HtmlPageWriter or whole
 * through write_html, which uses the same writer. The pieces must be joined in the order start,
 * one add for each block, finish. Between calls the writer remembers which list is open, because
 * list items are separate blocks in the model while HTML wraps neighbours in one ul or ol.
 */
#include "core/document/html_writer.hpp"

#include <type_traits>

#include <fmt/core.h>

#include "core/document/internal/link_targets.hpp"
#include "core/document/internal/markup_escape.hpp"

namespace tovik {

namespace {

// Quotes are escaped only inside attributes, where one would end the value; in element content
// they can stay.
std::string escape(std::string_view text, bool in_attribute) {
  std::string out;
  out.reserve(text.size());
  document_internal::append_markup_escaped(out, text, {.quotes = in_attribute});
  return out;
}

// Ends inside the title element, so the escaped title goes straight between this and kPageMiddle.
constexpr std::string_view kPageStart =
    "<!doctype html>\n"
    "<html lang=\"en\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>";

constexpr std::string_view kPageMiddle =
    "</title>\n"
    "<style>\n"
    "body{font:16px/1.6 -apple-system,'Segoe "
    "UI',Helvetica,Arial,sans-serif;max-width:46rem;margin:3rem auto;padding:0 "
    "1.25rem;color:#1d1d24}\n"
    "pre,code{font-family:ui-monospace,Menlo,Consolas,monospace;font-size:.9em}\n"
    "pre{background:#f4f4f8;padding:1rem;border-radius:8px;overflow:auto}\n"
    "blockquote{border-left:3px solid #5b5bff;margin-left:0;padding-left:1rem;color:#555}\n"
    "a{color:#4b45f2}\n"
    "</style>\n"
    "</head>\n"
    "<body>\n";

constexpr std::string_view kPageEnd =
    "\n"
    "</body>\n"
    "</html>\n";

std::string block_element(const Block& b) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, block::Heading>) {
          return fmt::format("<h{0}>{1}</h{0}>", v.level, html_runs(v.runs));
        } else if constexpr (std::is_same_v<T, block::Paragraph>) {
          return "<p>" + html_runs(v.runs) + "</p>";
        } else if constexpr (std::is_same_v<T, block::ListItem>) {
          return "<li>" + html_runs(v.runs) + "</li>";
        } else if constexpr (std::is_same_v<T, block::Quote>) {
          return "<blockquote>" + html_runs(v.runs) + "</blockquote>";
        } else if constexpr (std::is_same_v<T, block::Code>) {
          // Line feeds stay as they are, since pre shows them. The code tag after pre also saves a
          // leading line feed, which HTML drops when it directly follows the pre tag.
          return "<pre><code>" + escape(v.text, false) + "</code></pre>";
        } else if constexpr (std::is_same_v<T, block::Rule>) {
          return "<hr>";
        } else {
          // A new kind of block fails to compile here until it gets a branch of its own.
          static_assert(std::is_same_v<T, block::PageBreak>);
          return "<div style=\"page-break-after: always\"></div>";
        }
      },
      b);
}

}  // namespace

std::string html_run(const TextRun& run) {
  std::string out;
  // Escaping comes before any tag is added, or the tags would be escaped too. A bold code run
  // "a<b" gives <strong><code>a&lt;b</code></strong>.
  for (char c : escape(run.text, false)) {
    if (c == '\n') {
      out += "<br>";
    } else {
      out.push_back(c);
    }
  }
  if (run.code) out = "<code>" + out + "</code>";
  if (run.italic) out = "<em>" + out + "</em>";
  if (run.bold) out = "<strong>" + out + "</strong>";
  // A target that would run script from the page is left out; the text stays.
  if (run.link && !document_internal::is_script_link(*run.link)) {
    out = fmt::format("<a href=\"{}\">{}</a>", escape(*run.link, true), out);
  }
  return out;
}

std::string html_runs(const Runs& runs) {
  std::string out;
  for (const TextRun& run : runs)
    out += html_run(run);
  return out;
}

HtmlPageWriter::HtmlPageWriter(std::string_view title) : title_(title) {}

std::string HtmlPageWriter::start() const {
  std::string out;
  out.append(kPageStart).append(escape(title_, false)).append(kPageMiddle);
  return out;
}

std::string HtmlPageWriter::add(const Block& b) {
  std::string out;
  // Puts a line feed before each piece but the page's first, so add's results can be joined as
  // they are.
  auto piece = [&](std::string_view text) {
    if (!first_) out += '\n';
    first_ = false;
    out.append(text);
  };
  if (const auto* item = std::get_if<block::ListItem>(&b)) {
    // Whether an item has a number picks the list. A bullet after a numbered item closes the ol
    // and opens a ul; an item of the same sort joins the open list.
    std::string_view wanted = item->number ? "ol" : "ul";
    if (open_list_ != wanted) {
      if (!open_list_.empty()) piece(fmt::format("</{}>", open_list_));
      piece(fmt::format("<{}>", wanted));
      open_list_ = wanted;
    }
  } else if (!open_list_.empty()) {
    // The first block that is not an item closes the list before its own element is written.
    piece(fmt::format("</{}>", open_list_));
    open_list_ = {};
  }
  piece(block_element(b));
  return out;
}

std::string HtmlPageWriter::finish() {
  std::string out;
  // A page that ends with a list item still has its list open, as no later block came to close it.
  if (!open_list_.empty()) {
    if (!first_) out += '\n';
    out += fmt::format("</{}>", open_list_);
    open_list_ = {};
  }
  out.append(kPageEnd);
  return out;
}

std::string write_html(const Document& blocks, std::string_view title) {
  HtmlPageWriter writer(title);
  std::string page = writer.start();
  for (const Block& b : blocks)
    page += writer.add(b);
  page += writer.finish();
  return page;
}

}  // namespace tovik
