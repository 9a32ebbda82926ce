// The DOCX reader: a Word document's main part as blocks of the document model.
//
// Only "word/document.xml" is read, in one walk over its XML. Paragraphs keep their kind from
// the style identifier written in them (Title and HeadingN become headings, numbered paragraphs
// and styles naming "list" list items, styles naming "quote" quotations, the rest paragraphs),
// and runs keep bold, italic, tabs, line breaks and page breaks. Styles, numbering, links,
// headers, footers, notes, comments and pictures are not read. Elements and attributes are
// known by their local name, whatever their prefix.
//
// Bounded work for any file: the archive is read from the open file, never loaded whole; the
// main part may unpack to at most 64 MiB and its parsed tree may take at most 512 MiB, beyond
// which the document is refused with a sentence; the XML is parsed and walked without recursion,
// and entity declarations are never expanded.
//
// Blocking call without shared state; any number may run at once.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/result.hpp"
#include "core/document/document.hpp"

namespace tovik {

// The limits of one reading.
inline constexpr size_t kDocxMaxXmlBytes = size_t{64} << 20;
inline constexpr size_t kDocxMaxTreeBytes = size_t{512} << 20;

Result<Document> read_docx(const std::filesystem::path& path);

// The walk over the main part's XML, for text already in memory (and for the fuzzer).
Result<Document> read_docx_xml(std::string xml);

// Whether an on/off attribute value switches the property on: everything but "false" and "0".
bool is_on_value(std::string_view value);

}  // namespace tovik
