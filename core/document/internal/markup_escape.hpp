// Text made safe to stand inside HTML or XML markup, for every writer of markup: the HTML page
// and the parts of a Word package.
#pragma once

#include <string>
#include <string_view>

namespace tovik::document_internal {

struct MarkupEscape {
  // The double quotation mark escaped too, for text inside an attribute's quotes.
  bool quotes = false;
  // Characters XML 1.0 forbids left out (xml_allows) and bytes that are not UTF-8 written as
  // U+FFFD, for a part that must parse as XML.
  bool xml_characters = false;
};

// Appends `text` with "&", "<" and ">" (and, as `how` says, more) escaped.
void append_markup_escaped(std::string& out, std::string_view text, MarkupEscape how);

}  // namespace tovik::document_internal
