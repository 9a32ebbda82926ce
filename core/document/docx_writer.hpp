// The DOCX writer: a document as a Word file (a WordprocessingML package in a ZIP container).
//
// The main document part holds one paragraph per block and nothing else: headings name the
// styles Heading1 to Heading6 and are bold at a size per level, list items start with their
// marker as text ("•" and a tab, or the number, a full stop and a tab), name the style
// ListParagraph and are indented 360 twentieths of a point, quotes are italic and indented 720,
// code is Courier New at 10 pt, a rule is three em dashes and a page break a run holding one page
// break. The package adds a style part that defines Normal, ListParagraph and the six heading
// styles, so that Word shows headings as headings. Characters XML 1.0 does not allow (control
// characters other than tab, line feed and carriage return; U+FFFE and U+FFFF; bytes that are not
// UTF-8) are left out, so Word always opens the file. The same document always gives the same
// bytes.
//
// Blocking call without shared state; any number may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/result.hpp"
#include "core/document/document.hpp"

namespace tovik {

// The fonts of a Word run; unset slots are not written.
struct RunFonts {
  std::optional<std::string> ascii;
  std::optional<std::string> hansi;
  friend bool operator==(const RunFonts&, const RunFonts&) = default;
};

// What a Word run holds, in order: text, a line break, or a page break.
struct DocxText {
  std::string text;
  friend bool operator==(const DocxText&, const DocxText&) = default;
};
struct DocxLineBreak {
  friend bool operator==(const DocxLineBreak&, const DocxLineBreak&) = default;
};
struct DocxPageBreak {
  friend bool operator==(const DocxPageBreak&, const DocxPageBreak&) = default;
};
using DocxContent = std::variant<DocxText, DocxLineBreak, DocxPageBreak>;

// One run of the document with its properties.
struct DocxRun {
  bool bold = false;
  bool italic = false;
  // In half-points; the document's default size when absent.
  std::optional<uint32_t> size;
  RunFonts fonts;
  std::vector<DocxContent> content;
  friend bool operator==(const DocxRun&, const DocxRun&) = default;
};

// One Word run per text run: the text cut at line feeds with a line break between the pieces
// (every piece written, empty ones too), bold when the run or `force_bold` says so, italic,
// Courier New for code, and `size` when given. Links are not written.
std::vector<DocxRun> docx_runs(const Runs& runs, bool force_bold, std::optional<uint32_t> size);

// `fonts` with its ascii, or its hAnsi, slot set to Courier New.
RunFonts courier_font_ascii(RunFonts fonts);
RunFonts courier_font_hansi(RunFonts fonts);

// The main document part, word/document.xml.
std::string docx_document_xml(const Document& blocks);

// The whole package. A packing failure is "Couldn't write the Word file: {why}".
Result<std::string> docx_package(const Document& blocks);

// Writes the package as a new file at `output` and gives the name it was published under: `output`,
// or the next free name of its reservation when another copy of the program published there
// first. Failing to create or write the file is an Io error; nothing is left behind on any failure.
Result<std::filesystem::path> write_docx(const Document& blocks,
                                         const std::filesystem::path& output);

}  // namespace tovik
