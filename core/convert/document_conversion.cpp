/*
 * Routes one conversion along one of three paths. A picture target is drawn from a PDF page,
 * either the source's own or that of a temporary PDF laid out from its blocks. A PDF going to
 * plain text, Markdown or HTML is streamed, each page becoming blocks that are written and then
 * dropped. Everything else is read whole into a Document, tested for cancellation and handed to
 * the target's writer. Both ways of reading PDF text share append_pdf_page_blocks, which keeps
 * their blocks alike, and both refuse a PDF that yields nothing but page breaks.
 */
#include "core/convert/document_conversion.hpp"

#include <optional>
#include <string_view>
#include <system_error>

#include <fmt/core.h>

#include "core/base/output_file.hpp"
#include "core/base/private_folder.hpp"
#include "core/document/docx_reader.hpp"
#include "core/document/docx_writer.hpp"
#include "core/document/html_reader.hpp"
#include "core/document/html_writer.hpp"
#include "core/document/markdown_reader.hpp"
#include "core/document/plain_text_reader.hpp"
#include "core/document/rtf_reader.hpp"
#include "core/document/rtf_writer.hpp"
#include "core/document/text_writers.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/picture/save_picture.hpp"
#include "core/text/text_file.hpp"
#include "core/text/text_pieces.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kPictureWidth = 1654;

// Rests on the order of Format's values: whatever stands at or before svg counts as a picture. A
// format added to the enum is therefore routed by its place there.
bool is_picture_format(Format format) {
  return static_cast<uint8_t>(format) <= static_cast<uint8_t>(Format::svg);
}

Result<fs::path> convert_to_picture(const fs::path& source, Format source_format, Format target,
                                    const fs::path& output, const TaskContext& context) {
  // Only a starting value; each branch below replaces it or returns.
  Result<Picture> picture = fail(CoreError::cancelled());
  if (source_format == Format::pdf) {
    picture = render_pdf_page(source, 0, kPictureWidth, context.token());
  } else {
    // Must stay in scope until the page has been rendered, because the renderer reads the PDF
    // inside this folder.
    auto scratch = PrivateFolder::create();
    if (!scratch) return fail(std::move(scratch).error());
    auto blocks = read_document(source, source_format);
    if (!blocks) return fail(std::move(blocks).error());
    fs::path pdf = scratch->path() / "document.pdf";
    auto written = document_to_pdf(*blocks, pdf, context);
    if (!written) return fail(std::move(written).error());
    picture = render_pdf_page(pdf, 0, kPictureWidth, context.token());
  }
  if (!picture) return fail(std::move(picture).error());
  return save_picture(*picture, output, target, context.settings());
}

CoreError no_text_layer() {
  return error_from_message("This PDF has no text layer (it may be scanned).");
}

// The targets that can be written a page at a time here. A PDF going to another document format is
// read whole first.
bool is_streamed_text(Format format) {
  return format == Format::txt || format == Format::md || format == Format::html;
}

// A PDF's text as plain text, Markdown or HTML, written page by page as the pages are read, so
// that what the conversion holds does not grow with the page count. The same bytes as writing
// the blocks of all the pages at once; the file is made when the first page is read.
Result<fs::path> stream_pdf_text(const fs::path& source, Format target, const fs::path& output,
                                 const TaskContext& context) {
  // Empty until the first page arrives, so a source that fails before that creates no output.
  std::optional<OutputFile> file;
  // The title is needed before any page is read. An empty document gives "Document", and so would
  // the whole text, since PDF pages become only page breaks and paragraphs, never headings.
  HtmlPageWriter html(html_title({}));
  // Counts blocks across all pages, not within one, so that the separator is chosen by a block's
  // place in the whole document.
  size_t written = 0;
  bool has_text = false;
  Document page;
  auto read = for_each_pdf_page_text(
      source,
      [&](uint32_t index, std::string_view text) -> Result<void> {
        std::string out;
        if (!file) {
          auto created = OutputFile::create(output);
          if (!created) return fail(std::move(created).error());
          file.emplace(std::move(*created));
          if (target == Format::html) out = html.start();
        }
        page.clear();
        append_pdf_page_blocks(page, text, index == 0);
        for (const Block& b : page) {
          has_text = has_text || !std::holds_alternative<block::PageBreak>(b);
          if (target == Format::html) {
            out += html.add(b);
          } else {
            out += text_block_separator(written++);
            out += target == Format::md ? markdown_block(b) : plain_text_block(b);
          }
        }
        return file->write(out);
      },
      context.token());
  if (!read) return fail(std::move(read).error());
  if (context.cancelled()) return fail(CoreError::cancelled());
  // Also protects the write below: a PDF without pages never runs the callback, so `file` is still
  // empty, but then has_text is false and the function returns here.
  if (!has_text) return fail(no_text_layer());
  auto ended = file->write(target == Format::html ? html.finish() : std::string(kTextEnd));
  if (!ended) return fail(std::move(ended).error());
  return file->publish();
}

}  // namespace

void append_pdf_page_blocks(Document& blocks, std::string_view raw, bool first_page) {
  if (!first_page) blocks.emplace_back(std::in_place_type<block::PageBreak>);
  // Line ends as one line feed each, whichever producer wrote the page.
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r') {
      text.push_back('\n');
      // Skips the second half of a CR LF pair, so A\r\nB has one line end, while \r\r becomes two
      // line feeds and separates paragraphs.
      if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
    } else {
      text.push_back(raw[i]);
    }
  }
  // Trimming comes before line feeds turn into spaces, so an odd feed left at a piece's edge
  // vanishes: "A\nB\n\n\n C " gives "A B" and "C".
  for (std::string_view piece : split_pieces(text, "\n\n")) {
    std::string_view trimmed = trim_white_space(piece);
    if (trimmed.empty()) continue;
    std::string paragraph(trimmed);
    for (char& c : paragraph) {
      if (c == '\n') c = ' ';
    }
    blocks.emplace_back(block::Paragraph{{plain_run(std::move(paragraph))}});
  }
}

Document pdf_text_blocks(std::span<const std::string> page_texts) {
  Document blocks;
  for (size_t page = 0; page < page_texts.size(); ++page)
    append_pdf_page_blocks(blocks, page_texts[page], page == 0);
  return blocks;
}

// The first heading ends the search whatever its level. Its runs are joined with nothing between
// them, and a heading without runs gives an empty title, not "Document".
std::string html_title(const Document& blocks) {
  for (const Block& b : blocks) {
    if (const auto* heading = std::get_if<block::Heading>(&b)) {
      std::string title;
      for (const TextRun& run : heading->runs)
        title += run.text;
      return title;
    }
  }
  return "Document";
}

Result<Document> read_document(const fs::path& path, Format format) {
  switch (format) {
    case Format::pdf: {
      Document blocks;
      auto read = for_each_pdf_page_text(path, [&](uint32_t index, std::string_view text) {
        append_pdf_page_blocks(blocks, text, index == 0);
        return Result<void>();
      });
      if (!read) return fail(std::move(read).error());
      return blocks;
    }
    case Format::docx:
      return read_docx(path);
    case Format::rtf:
    case Format::txt:
    case Format::md:
    case Format::html: {
      auto text = read_text_file(path);
      if (!text) return fail(std::move(text).error());
      // The four text formats share one read, so an unreadable file fails the same way for each of
      // them.
      if (format == Format::rtf) return read_rtf(*text);
      if (format == Format::txt) return read_plain_text(*text);
      if (format == Format::md) return read_markdown(*text);
      return read_html(*text);
    }
    default:
      return fail(
          error_from_message(fmt::format("{} isn't a document format.", format_label(format))));
  }
}

Result<fs::path> write_document(const Document& blocks, Format format, const fs::path& path,
                                const TaskContext& context) {
  switch (format) {
    case Format::pdf:
      return document_to_pdf(blocks, path, context);
    case Format::docx:
      return write_docx(blocks, path);
    case Format::rtf:
      return write_new_file(path, write_rtf(blocks));
    case Format::txt:
      return write_new_file(path, write_plain_text(blocks));
    case Format::md:
      return write_new_file(path, write_markdown(blocks));
    case Format::html:
      return write_new_file(path, write_html(blocks, html_title(blocks)));
    default:
      return fail(
          error_from_message(fmt::format("Can't write a document as {}.", format_label(format))));
  }
}

Result<fs::path> convert_document(const fs::path& source, Format source_format, Format target,
                                  const fs::path& output, const TaskContext& context) {
  // Comes before the text checks: a picture is drawn from the page itself, so a scanned PDF
  // without a text layer can still become one.
  if (is_picture_format(target)) {
    return convert_to_picture(source, source_format, target, output, context);
  }
  if (source_format == Format::pdf && is_streamed_text(target)) {
    return stream_pdf_text(source, target, output, context);
  }
  auto blocks = read_document(source, source_format);
  if (!blocks) return fail(std::move(blocks).error());
  if (context.cancelled()) return fail(CoreError::cancelled());
  // Testing for an empty Document would not do: three blank pages still give two page breaks.
  if (source_format == Format::pdf) {
    bool has_text = false;
    for (const Block& b : *blocks)
      has_text = has_text || !std::holds_alternative<block::PageBreak>(b);
    if (!has_text) return fail(no_text_layer());
  }
  return write_document(*blocks, target, output, context);
}

}  // namespace tovik
