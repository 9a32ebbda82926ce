// The Markdown reader: CommonMark, with tables and strikethrough, as blocks of the document model.
//
// md4c delivers the document as a stream of events, walked once. It is the one reader that gives
// every block kind and every run property: headings, paragraphs, list items (numbered from the
// list's start), quotations, fenced and indented code, rules, and page breaks from HTML that holds
// "page-break"; bold, italic, inline code and links. A table row becomes a paragraph whose cells
// each end in two spaces; images give their alternative text and struck text stays plain; other
// HTML vanishes. Nesting is flattened: an item's text before a nested block is its own item.
//
// Any text is valid Markdown, so reading never fails. Pure function, safe on any thread.
#pragma once

#include <string_view>

#include "core/document/document.hpp"

namespace tovik {

Document read_markdown(std::string_view text);

}  // namespace tovik
