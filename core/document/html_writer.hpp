// The HTML writer: a document as one complete, self-contained HTML5 page.
//
// The page has a fixed head with an inline style sheet; its body holds one element per block, on
// a line of its own, with neighbouring list items gathered into one "ul" or "ol" element. Text is
// escaped for "&", "<" and ">" (and the double quotation mark inside link targets). A link whose
// target would run script from the page ("javascript:", "vbscript:", "data:"; is_script_link in
// internal/link_targets.hpp) is written as its text alone. Pure functions that never fail, safe
// on any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/document/document.hpp"

namespace tovik {

// The whole page; `title` goes, escaped, into its title element.
std::string write_html(const Document& blocks, std::string_view title);

// The same page written a block at a time, for a document too long to hold whole: start(), then
// add() for each block, then finish(), joined, are write_html of those blocks.
class HtmlPageWriter {
 public:
  explicit HtmlPageWriter(std::string_view title);
  std::string start() const;
  std::string add(const Block& b);
  std::string finish();

 private:
  std::string title_;
  // The list element that is open: "ul", "ol", or empty for none.
  std::string_view open_list_;
  bool first_ = true;
};

// The HTML of runs, one after the other with nothing between them.
std::string html_runs(const Runs& runs);

// One run in HTML: its escaped text with line feeds as "<br>", inside code, em and strong (code
// innermost), inside a link when it has one that is not a script link. Nothing is trimmed.
std::string html_run(const TextRun& run);

}  // namespace tovik
