// The RTF reader: Rich Text Format as paragraphs and page breaks of the document model.
//
// A tokenizer of our own walks the text once. It keeps paragraphs, page breaks, bold and italic,
// line breaks, tabs and the characters of the text, and drops everything else: font, colour and
// style tables, document information, pictures, objects, headers, footers, list definitions and
// every ignorable destination ("{\*..."). Characters come from the text itself, from "\u"
// (surrogate pairs joined, the fallback characters after it skipped as "\uc" says) and from
// hexadecimal escapes read as Windows-1252. Only `Paragraph` and `PageBreak` blocks are made. A
// table's structure is dropped but not its parting of words: each cell's end is two spaces and
// each row's end (a nested table's too) ends a paragraph, as the other readers make tables.
//
// Any text is accepted: unbalanced braces are ignored, and nesting costs a few bytes per level.
// Pure function, safe on any thread.
#pragma once

#include <string_view>

#include "core/document/document.hpp"

namespace tovik {

Document read_rtf(std::string_view text);

}  // namespace tovik
