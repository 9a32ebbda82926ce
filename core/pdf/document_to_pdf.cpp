#include "core/pdf/document_to_pdf.hpp"

#include <array>
#include <string>
#include <type_traits>

#include <fmt/format.h>

#include "core/pdf/new_pdf.hpp"
#include "core/pdf/standard_fonts.hpp"

namespace tovik {

namespace {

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
  constexpr std::array<double, 6> sizes = {22, 17, 14, 12.5, 11.5, 11};
  return level >= 1 && level <= 6 ? sizes[level - 1] : 11;
}

class Writer {
 public:
  Writer() {
    page_.page_width = kPageWidth;
    page_.page_height = kPageHeight;
    page_.margin = kMargin;
    page_.y = kPageHeight - kMargin;
  }

  void write(const Block& block, bool first) {
    std::visit([&](const auto& b) { write_block(b, first); }, block);
  }

  std::vector<std::string> finish() && {
    if (!page_.contents.empty() || page_.finished.empty()) page_.new_page();
    return std::move(page_.finished);
  }

 private:
  void write_block(const block::Heading& heading, bool first) {
    const double size = heading_size(heading.level);
    if (!first) page_.y -= 0.7 * size;
    if (page_.full_for(3 * size)) page_.new_page();
    layout_pdf_text(page_, layout_runs(heading.runs, true, kBody), size, 0, 1.3);
    page_.y -= 0.35 * size;
  }

  void write_block(const block::Paragraph& paragraph, bool) {
    layout_pdf_text(page_, layout_runs(paragraph.runs, false, kBody), kBodySize, 0, kBodySpacing);
    page_.y -= 7;
  }

  void write_block(const block::ListItem& item, bool) {
    const std::string marker = item.number ? fmt::format("{}.", *item.number) : "\u2022";
    layout_pdf_text(page_, layout_runs(item.runs, false, kBody), kBodySize, 18, kBodySpacing,
                    marker);
    page_.y -= 3;
  }

  void write_block(const block::Quote& quote, bool) {
    const double top = page_.y;
    Runs runs = quote.runs;
    for (auto& run : runs)
      run.italic = true;
    layout_pdf_text(page_, layout_runs(runs, false, kQuote), kBodySize, 16, kBodySpacing);
    if (page_.y < top) {
      page_.contents += fmt::format("q 0.36 0.36 1 rg {:.2f} {:.2f} 2.5 {:.2f} re f Q\n", kMargin,
                                    page_.y - 3, top - page_.y);
    }
    page_.y -= 8;
  }

  void write_block(const block::Code& code, bool) {
    std::string_view text = code.text;
    for (;;) {
      const size_t feed = text.find('\n');
      write_code_line(text.substr(0, feed));
      if (feed == std::string_view::npos) break;
      text.remove_prefix(feed + 1);
    }
    page_.y -= 9;
  }

  void write_code_line(std::string_view line) {
    if (page_.full_for(kCodeLine)) page_.new_page();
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
    if (page_.full_for(20)) page_.new_page();
    page_.y -= 8;
    page_.contents += fmt::format("q 0.8 0.8 0.85 RG 0.75 w {:.2f} {:.2f} m {:.2f} {:.2f} l S Q\n",
                                  kMargin, page_.y, kPageWidth - kMargin, page_.y);
    page_.y -= 12;
  }

  void write_block(const block::PageBreak&, bool) { page_.new_page(); }

  PageState page_;
};

}  // namespace

std::vector<LayoutRun> layout_runs(std::span<const TextRun> runs, bool force_bold, Rgb colour) {
  std::vector<LayoutRun> out;
  out.reserve(runs.size());
  for (const auto& run : runs) {
    int font = 4;
    if (!run.code) font = (run.italic ? 2 : 0) + (run.bold || force_bold ? 1 : 0);
    out.push_back(LayoutRun{run.text, run.link ? kLink : colour, static_cast<StandardFont>(font)});
  }
  return out;
}

Result<void> document_to_pdf(std::span<const Block> blocks, const std::filesystem::path& output,
                             const TaskContext& context) {
  Writer writer;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (context.cancelled()) return fail(CoreError::cancelled());
    writer.write(blocks[i], i == 0);
  }
  if (context.cancelled()) return fail(CoreError::cancelled());
  const std::vector<std::string> pages = std::move(writer).finish();

  NewPdf pdf;
  const uint32_t root = pdf.reserve();
  PdfDict fonts;
  for (int f = 0; f < 5; ++f) {
    const auto font = static_cast<StandardFont>(f);
    const uint32_t id = pdf.add(PdfDict{{"Type", pdf_name("Font")},
                                        {"Subtype", pdf_name("Type1")},
                                        {"BaseFont", pdf_name(std::string(font_base_name(font)))},
                                        {"Encoding", pdf_name("WinAnsiEncoding")}});
    fonts.set(font_resource_name(font), PdfRef{id});
  }
  const uint32_t resources = pdf.add(PdfDict{{"Font", std::move(fonts)}});

  std::vector<PdfRef> kids;
  kids.reserve(pages.size());
  for (const auto& contents : pages) {
    const uint32_t stream = pdf.add(PdfStream{{}, contents});
    kids.push_back(PdfRef{pdf.add(PdfDict{{"Type", pdf_name("Page")},
                                          {"Parent", PdfRef{root}},
                                          {"Contents", PdfRef{stream}},
                                          {"Resources", PdfRef{resources}},
                                          {"MediaBox", PdfArray{0, 0, kPageWidth, kPageHeight}}})});
  }
  return finish_pdf(std::move(pdf), root, std::move(kids), output);
}

}  // namespace tovik
