/*
 * Turns a sequence of document blocks into a PDF by laying them out from the top of each page to
 * its bottom. Writer::write picks the write_block overload for a block's type; each one appends
 * drawing operators to page_.contents and lowers page_.y. Finished pages come back through the
 * page_done callback to add_page, which compresses and stores them. The blocks share this one page
 * state, so they must be written in reading order, with finish called last because it gives the
 * document away.
 */
#include "core/pdf/document_to_pdf.hpp"

#include <array>
#include <stop_token>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "core/pdf/internal/new_pdf.hpp"
#include "core/pdf/standard_fonts.hpp"

namespace tovik {

namespace {

// A4 in points of 1/72 inch. PDF's y axis points up, so layout starts at 841.89 - 64 = 777.89 and
// counts down.
constexpr double kPageWidth = 595.28;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 64;

constexpr Rgb kBody{0.11, 0.11, 0.14};
constexpr Rgb kQuote{0.33, 0.33, 0.38};
constexpr Rgb kLink{0.29, 0.27, 0.95};

constexpr double kBodySize = 10.5;
constexpr double kBodySpacing = 1.45;
constexpr double kCodeSize = 9;
constexpr double kCodeSpacing = 1.5;
constexpr double kCodeLine = kCodeSize * kCodeSpacing;

double heading_size(uint8_t level) {
  // Level 1 gives 22; a level of 0 or above 6 gives 11 without indexing the array.
  constexpr std::array<double, 6> sizes = {22, 17, 14, 12.5, 11.5, 11};
  return level >= 1 && level <= 6 ? sizes[level - 1] : 11;
}

// The pages go into the document as each is finished, compressed at once, so a long document
// never holds its pages' plain contents all together.
class Writer {
 public:
  explicit Writer(std::stop_token stop) {
    root_ = pdf_.reserve();
    PdfDict fonts;
    // The numbers 0 to 4 are the same ones layout_runs computes, so each font a run can ask for is
    // in the one resource dictionary the pages share.
    for (int f = 0; f < 5; ++f) {
      const auto font = static_cast<StandardFont>(f);
      const uint32_t id =
          pdf_.add(PdfDict{{"Type", pdf_name("Font")},
                           {"Subtype", pdf_name("Type1")},
                           {"BaseFont", pdf_name(std::string(font_base_name(font)))},
                           {"Encoding", pdf_name("WinAnsiEncoding")}});
      fonts.set(font_resource_name(font), PdfRef{id});
    }
    resources_ = pdf_.add(PdfDict{{"Font", std::move(fonts)}});

    page_.page_width = kPageWidth;
    page_.page_height = kPageHeight;
    page_.margin = kMargin;
    page_.y = kPageHeight - kMargin;
    page_.stop = std::move(stop);
    // The callback holds this, so a Writer must stay at the address where it was built; a moved
    // one would still call the old object.
    page_.page_done = [this](std::string contents) { add_page(std::move(contents)); };
  }

  void write(const Block& block, bool first) {
    std::visit([&](const auto& b) { write_block(b, first); }, block);
  }

  Result<std::filesystem::path> finish(const std::filesystem::path& output) && {
    // Stores the last page if anything is on it. After a closing page break there is nothing, so
    // no blank page follows, but an empty document still gets one page.
    if (!page_.contents.empty() || kids_.empty()) page_.new_page();
    return finish_pdf(std::move(pdf_), root_, std::move(kids_), output);
  }

 private:
  void write_block(const block::Heading& heading, bool first) {
    const double size = heading_size(heading.level);
    if (!first) page_.y -= 0.7 * size;
    // A level 1 heading wants 3 * 22 = 66 points free, so that it isn't left alone at the foot of
    // a page.
    if (page_.full_for(3 * size)) page_.new_page();
    layout_pdf_text_views(page_, layout_runs(heading.runs, true, kBody), size, 0, 1.3);
    page_.y -= 0.35 * size;
  }

  void write_block(const block::Paragraph& paragraph, bool) {
    layout_pdf_text_views(page_, layout_runs(paragraph.runs, false, kBody), kBodySize, 0,
                          kBodySpacing);
    page_.y -= 7;
  }

  void write_block(const block::ListItem& item, bool) {
    const std::string marker = item.number ? fmt::format("{}.", *item.number) : "\u2022";
    layout_pdf_text_views(page_, layout_runs(item.runs, false, kBody), kBodySize, 18, kBodySpacing,
                          marker);
    page_.y -= 3;
  }

  void write_block(const block::Quote& quote, bool) {
    const double top = page_.y;
    // A quote is all italic: the oblique of each Helvetica (code stays in Courier).
    auto runs = layout_runs(quote.runs, false, kQuote);
    for (auto& run : runs) {
      if (run.font != StandardFont::courier) {
        // Adding 2 sets the italic bit: 0 becomes 2, 1 becomes 3, and runs already italic don't
        // change. Courier is 4 and would become 6, which is no font.
        run.font = static_cast<StandardFont>(static_cast<int>(run.font) | 2);
      }
    }
    layout_pdf_text_views(page_, runs, kBodySize, 16, kBodySpacing);
    // A quote that ends higher than it began has crossed onto a new page; its bar would have a
    // negative height, so none is drawn.
    if (page_.y < top) {
      page_.contents += fmt::format("q 0.36 0.36 1 rg {:.2f} {:.2f} 2.5 {:.2f} re f Q\n", kMargin,
                                    page_.y - 3, top - page_.y);
    }
    page_.y -= 8;
  }

  void write_block(const block::Code& code, bool) {
    std::string_view text = code.text;
    for (;;) {
      // At the last line feed is npos and substr takes the rest. Text ending in a line break
      // therefore gives one more, empty line.
      const size_t feed = text.find('\n');
      write_code_line(text.substr(0, feed));
      if (feed == std::string_view::npos) break;
      text.remove_prefix(feed + 1);
    }
    page_.y -= 9;
  }

  void write_code_line(std::string_view line) {
    // Tested before the background is drawn, so that the strip and its text start on the same
    // page.
    if (page_.full_for(kCodeLine)) page_.new_page();
    // Later drawing covers earlier, so the strip must come before the text. It is 9 * 1.5 = 13.5
    // high, the height of a line, so neighbouring strips meet.
    page_.contents +=
        fmt::format("q 0.955 0.955 0.97 rg {:.2f} {:.2f} {:.2f} {:.2f} re f Q\n", kMargin - 6,
                    page_.y - kCodeLine, kPageWidth - 2 * kMargin + 12, kCodeLine);
    LayoutRun run{std::string(), kBody, StandardFont::courier};
    for (char c : line) {
      if (c == '\t') {
        run.text += "    ";
      } else {
        run.text.push_back(c);
      }
    }
    layout_pdf_text(page_, std::span(&run, 1), kCodeSize, 0, kCodeSpacing);
  }

  void write_block(const block::Rule&, bool) {
    // 20 is the 8 above the line plus the 12 below it.
    if (page_.full_for(20)) page_.new_page();
    page_.y -= 8;
    page_.contents += fmt::format("q 0.8 0.8 0.85 RG 0.75 w {:.2f} {:.2f} m {:.2f} {:.2f} l S Q\n",
                                  kMargin, page_.y, kPageWidth - kMargin, page_.y);
    page_.y -= 12;
  }

  void write_block(const block::PageBreak&, bool) { page_.new_page(); }

  void add_page(std::string contents) {
    PdfStream stream{{}, std::move(contents)};
    compress_stream(stream);
    const uint32_t id = pdf_.add(std::move(stream));
    // The contents are added first because the page names them by number; the order of kids_ is
    // the page order.
    kids_.push_back(
        PdfRef{pdf_.add(PdfDict{{"Type", pdf_name("Page")},
                                {"Parent", PdfRef{root_}},
                                {"Contents", PdfRef{id}},
                                {"Resources", PdfRef{resources_}},
                                {"MediaBox", PdfArray{0, 0, kPageWidth, kPageHeight}}})});
  }

  NewPdf pdf_;
  uint32_t root_ = 0;
  uint32_t resources_ = 0;
  std::vector<PdfRef> kids_;
  PageState page_;
};

}  // namespace

std::vector<LayoutText> layout_runs(std::span<const TextRun> runs, bool force_bold, Rgb colour) {
  std::vector<LayoutText> out;
  out.reserve(runs.size());
  for (const auto& run : runs) {
    int font = 4;
    // Italic counts 2 and bold 1, so bold italic is 3. Code stays 4 even when bold is forced, as
    // in headings.
    if (!run.code) font = (run.italic ? 2 : 0) + (run.bold || force_bold ? 1 : 0);
    out.push_back(LayoutText{run.text, run.link ? kLink : colour, static_cast<StandardFont>(font)});
  }
  return out;
}

Result<std::filesystem::path> document_to_pdf(std::span<const Block> blocks,
                                              const std::filesystem::path& output,
                                              const TaskContext& context) {
  Writer writer(context.token());
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    writer.write(blocks[i], i == 0);
  }
  // The loop tests only before each block, so a stop during the last one is caught here, before a
  // file is written.
  if (context.cancelled()) return fail(CoreError::cancelled());
  return std::move(writer).finish(output);
}

}  // namespace tovik
