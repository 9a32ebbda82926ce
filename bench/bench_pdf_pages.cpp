// Page assembly and rendering beside their peers, in one run:
// - merge of 50 PDFs of 10 pages each: merge_pdfs beside `qpdf --empty --pages ... --`;
// - split of a 500-page PDF into single pages: split_pdf beside `qpdf --split-pages`;
// - rendering 20 pages at 150 dpi: render_pdf_page per page beside `pdftoppm -r 150`.
// Goal for each: our time at most 1.0 times the peer's. Each side runs three times, alternating,
// and the best time of each counts. The pages are text set by the document-to-PDF writer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdf/page_assembly.hpp"
#include "core/pdf/pdf_render.hpp"

using namespace tovik;

namespace {

// Builds the input for all three measurements: every page gets one numbered heading and six
// identical paragraphs. Callers run it outside the timed lambdas, so the cost of writing never
// enters a result. It ends the process on failure, so a caller may take the file as present once
// this returns.
void write_document(const std::filesystem::path& file, size_t pages) {
  std::vector<Block> blocks;
  for (size_t i = 0; i < pages; ++i) {
    // The break goes before each page except the first, so 10 pages take 9 breaks and no blank
    // page leads or trails the document.
    if (i > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Heading>, uint8_t{1},
                        Runs{plain_run(fmt::format("Page {}", i + 1))});
    for (int p = 0; p < 6; ++p) {
      blocks.emplace_back(
          std::in_place_type<block::Paragraph>,
          Runs{plain_run("A paragraph of ordinary text that fills a few lines of the page, so "
                         "that the renderer has glyphs to draw and the files have content "
                         "streams of a realistic size for a document of this kind.")});
    }
  }
  if (auto written = document_to_pdf(blocks, file); !written) {
    std::fprintf(stderr, "document_to_pdf failed: %s\n", error_text(written.error()).c_str());
    std::exit(1);
  }
}

// Takes the result by reference and leaves it intact, so a caller can still read the value
// afterwards, as the split does to count its files.
template <class T>
void must(const Result<T>& result, const char* what) {
  if (!result) {
    std::fprintf(stderr, "%s failed: %s\n", what, error_text(result.error()).c_str());
    std::exit(1);
  }
}

// Best times so far, in seconds. The huge starting value makes the first measured round win the
// std::min.
struct Pair {
  double ours = 1e9;
  double peer = 1e9;
};

void report(const char* what, const Pair& p) {
  std::printf("%s: ours %.1f ms, peer %.1f ms, time ratio %.2f (goal <= 1.0)\n", what,
              p.ours * 1000, p.peer * 1000, p.ours / p.peer);
}

// Single quotes keep a path with spaces as one shell word. Nothing is escaped, so the path itself
// must not contain a single quote.
std::string quoted(const std::filesystem::path& path) {
  return fmt::format("'{}'", path.native());
}

}  // namespace

int main() {
  bench::Scratch scratch;

  // Merge.
  std::vector<std::filesystem::path> parts;
  // Each path is appended with a space in front, which is why the qpdf format string below has
  // none between --pages and its placeholder.
  std::string part_args;
  for (int i = 0; i < 50; ++i) {
    parts.push_back(scratch / fmt::format("part{}.pdf", i));
    write_document(parts.back(), 10);
    part_args.append(" ").append(quoted(parts.back()));
  }
  Pair merge;
  for (int round = 0; round < 3; ++round) {
    // Every round writes to a new name, so no round has to replace an earlier merge.
    const auto ours = scratch / fmt::format("merged{}.pdf", round);
    merge.ours =
        std::min(merge.ours, bench::seconds([&] { must(merge_pdfs(parts, ours), "merge_pdfs"); }));
    const auto peer = scratch / fmt::format("peer-merged{}.pdf", round);
    merge.peer =
        std::min(merge.peer, bench::seconds([&] {
                   bench::run(fmt::format("qpdf --empty --pages{} -- {}", part_args, quoted(peer)));
                 }));
  }

  // Split.
  const auto big = scratch / "big.pdf";
  write_document(big, 500);
  OutputSettings settings;
  settings.output_spot = OutputSpot::custom;
  settings.custom_folder = scratch.path();
  const TaskContext context = standalone_context(settings);
  Pair split;
  for (int round = 0; round < 3; ++round) {
    split.ours = std::min(split.ours, bench::seconds([&] {
                            auto files = split_pdf(big, "", context);
                            must(files, "split_pdf");
                            // The count is read only after must has ruled out an error. A split
                            // that yields any other number of files ends the run, so its time is
                            // never reported.
                            if (files->size() != 500) std::exit(1);
                          }));
    const auto folder = scratch / fmt::format("peer-split{}", round);
    // The folder has to exist before qpdf writes into it, and is made outside the timed lambda so
    // that the peer is not charged for it.
    std::filesystem::create_directory(folder);
    split.peer = std::min(split.peer, bench::seconds([&] {
                            bench::run(fmt::format("qpdf --split-pages {} {}", quoted(big),
                                                   quoted(folder / "page-%d.pdf")));
                          }));
  }

  // Rendering.
  if (!init_pdfium_once()) {
    std::fprintf(stderr, "no PDF renderer: %s\n", init_pdfium_once().error().c_str());
    return 1;
  }
  const auto twenty = scratch / "twenty.pdf";
  write_document(twenty, 20);
  // Turns a page width of 595.28 points, at 72 points to the inch, into pixels at 150 dpi: 595.28
  // * 150 / 72 is about 1240.17, rounded to 1240.
  const auto width = static_cast<uint32_t>(std::lround(595.28 * 150 / 72));
  Pair render;
  for (int round = 0; round < 3; ++round) {
    render.ours = std::min(render.ours, bench::seconds([&] {
                             // Page indexes start at 0, so 0 to 19 covers the document. The peer
                             // draws all 20 pages in a single command, and its time includes
                             // starting that program.
                             for (uint32_t page = 0; page < 20; ++page) {
                               must(render_pdf_page(twenty, page, width), "render_pdf_page");
                             }
                           }));
    const auto folder = scratch / fmt::format("peer-render{}", round);
    std::filesystem::create_directory(folder);
    render.peer = std::min(
        render.peer, bench::seconds([&] {
          bench::run(fmt::format("pdftoppm -r 150 {} {}", quoted(twenty), quoted(folder / "page")));
        }));
  }

  report("merge of 50 PDFs of 10 pages", merge);
  report("split of a 500-page PDF", split);
  report("render of 20 pages at 150 dpi", render);
  // A ratio above the goal is only printed; it does not change the exit status.
  return 0;
}
