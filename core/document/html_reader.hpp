// The HTML reader: a web page as blocks of the document model, as its Markdown would read.
//
// gumbo parses the page as browsers do; our own walk then gives what the page's Markdown gives
// the Markdown reader: headings, paragraphs, list items (numbered from an ordered list's start),
// quotations, preformatted code, rules, page breaks (an element whose style holds "page-break"),
// and bold, italic, inline code and links, with white space collapsed as a browser shows it.
// Table rows become paragraphs whose cells each end in two spaces. The elements script, style,
// head, img, iframe and svg are left out with everything inside them.
//
// Reading never fails. A page nested so deeply that parsing it would take quadratic time (more
// than `kHtmlMaxDepth` elements open at once) is not parsed as HTML but read as Markdown text.
// Pure function, safe on any thread.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/document/document.hpp"

namespace tovik {

inline constexpr size_t kHtmlMaxDepth = 2048;

Document read_html(std::string_view text);

// The greatest number of elements the page can hold open at once, counted from its tags alone:
// an upper bound of the depth of the tree a parser builds (void elements, elements whose end tag
// may be left out, comments and the content of scripts and styles not counted).
size_t html_nesting_bound(std::string_view text);

}  // namespace tovik
