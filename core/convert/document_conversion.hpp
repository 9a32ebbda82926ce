// The conversion of one document: any page format (pdf, docx, rtf, txt, md, html) into another
// document format through the document model, or into a picture of its first page.
//
// `read_document` picks the reader for a format and `write_document` the writer; PDF text comes
// from the renderer's page text (or qpdf's, without the renderer) and pictures from its pages,
// so a picture target needs the renderer and fails with PdfUnavailable without it. A document
// that is not a PDF is first written as a PDF in a private temporary folder, which is removed
// whatever happens. Outputs are written as new files and never replace one; a failure leaves
// nothing at the output path.
//
// Blocking calls sharing no state; any number may run at once.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/document/document.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// Writes exactly one file at `output` and gives the name it was published under: `output`, or the
// next free name of its reservation when another copy of the program published there first. Tests
// the context's token once, after reading, and for a PDF also before every page; reports no
// progress. A PDF's text written as txt, md or html goes to the file page by page as it is read, so
// its memory does not grow with the page count. Fails with "{label} isn't a document format." for a
// source without a reader, "Can't write a document as {label}." for a target without a writer,
// "This PDF has no text layer (it may be scanned)." for a PDF source with no text and a document
// target, and otherwise with the failure of the step that failed, unchanged.
Result<std::filesystem::path> convert_document(const std::filesystem::path& source,
                                               Format source_format, Format target,
                                               const std::filesystem::path& output,
                                               const TaskContext& context);

Result<Document> read_document(const std::filesystem::path& path, Format format);

// Writes the blocks as a new file at `path` in `format` and gives the name it was published under
// (as convert_document); the PDF writer stops when the context's token fires.
Result<std::filesystem::path> write_document(const Document& blocks, Format format,
                                             const std::filesystem::path& path,
                                             const TaskContext& context);

// The blocks of a PDF's page texts: a page break before every page but the first, and a plain
// paragraph for every piece of a page's text between blank lines, trimmed, with its line ends as
// spaces. Carriage returns count as line ends, so text from any producer splits the same way.
Document pdf_text_blocks(std::span<const std::string> page_texts);

// Appends the blocks pdf_text_blocks gives for one page: the page break (unless `first_page`),
// then its paragraphs.
void append_pdf_page_blocks(Document& blocks, std::string_view page_text, bool first_page);

// The title of an HTML page made from the blocks: the text of the first heading, or "Document".
std::string html_title(const Document& blocks);

}  // namespace tovik
