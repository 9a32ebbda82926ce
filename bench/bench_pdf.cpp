// Counting the pages of a 3000-page PDF: pdf_page_count beside `qpdf --show-npages` on the same
// file, in one run. Both parse the whole file; ours also reads it into memory first. Goal: our
// time at most 1.2 times the peer's. Each side runs three times, alternating, and the best time
// of each counts.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdf/open_pdf.hpp"

using namespace tovik;

int main() {
  constexpr size_t kPages = 3000;
  bench::Scratch scratch;
  const auto file = scratch / "pages.pdf";
  std::vector<Block> blocks;
  for (size_t i = 0; i < kPages; ++i) {
    if (i > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Heading>, uint8_t{2},
                        Runs{plain_run(fmt::format("Page {}", i + 1))});
    blocks.emplace_back(std::in_place_type<block::Paragraph>,
                        Runs{plain_run("A short paragraph of text on every page.")});
  }
  if (auto written = document_to_pdf(blocks, file, standalone_context({})); !written) {
    std::fprintf(stderr, "document_to_pdf failed: %s\n", error_text(written.error()).c_str());
    return 1;
  }
  const std::string command = fmt::format("qpdf --show-npages '{}'", file.native());
  bench::output_of(command);  // warm the page cache

  size_t our_count = 0, peer_count = 0;
  auto ratios = bench::compare_alternating(
      5,
      [&] {
        return bench::seconds([&] {
          auto count = pdf_page_count(file);
          if (!count) {
            std::fprintf(stderr, "pdf_page_count failed: %s\n", error_text(count.error()).c_str());
            std::exit(1);
          }
          our_count = *count;
        });
      },
      [&] { return bench::seconds([&] { peer_count = std::stoul(bench::output_of(command)); }); });
  if (our_count != kPages || peer_count != kPages) {
    std::fprintf(stderr, "page counts differ: %zu and %zu, not %zu\n", our_count, peer_count,
                 kPages);
    return 1;
  }
  bench::report_paired(fmt::format("page count of {} pages, time tovik/qpdf", kPages).c_str(),
                       ratios, "<= 1.2", ratios.median() <= 1.2);
  return 0;
}
