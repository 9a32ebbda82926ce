// Previews beside their peers, in one run: a 24-megapixel JPEG shrunk to fit 1400 pixels
// (preview_picture, then its data URL) beside `vipsthumbnail -s 1400`, and a PDF page drawn 260
// pixels wide (render_page_picture) beside `pdftoppm -scale-to 260` on the same page. Goal for
// each: our time at most 1.0 times the peer's, the median of five alternating pairs.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/commands/task_commands.hpp"
#include "bench/bench_support.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdfium/pdfium.hpp"

using namespace tovik;

namespace {

double timed_run(const std::string& command) {
  return bench::seconds([&] { bench::run(command); });
}

}  // namespace

int main() {
  bench::Scratch scratch;
  const auto jpeg = scratch / "big.jpg";
  bench::run(
      fmt::format("ffmpeg -v error -y -f lavfi -i testsrc2=s=6000x4000 -frames:v 1 -q:v 3 '{}'",
                  jpeg.native()));

  auto ratios = bench::compare_alternating(
      5,
      [&] {
        return bench::seconds([&] {
          if (auto url = preview_picture(jpeg, 1400); !url) {
            std::fprintf(stderr, "preview failed: %s\n", error_text(url.error()).c_str());
            std::exit(1);
          }
        });
      },
      [&] {
        return timed_run(fmt::format("vipsthumbnail -s 1400 -o '{}' '{}'",
                                     (scratch / "thumb.jpg").native(), jpeg.native()));
      });
  bench::report_paired("preview of a 24 MP JPEG at 1400 vs vipsthumbnail", ratios, "<= 1.0",
                       ratios.median() <= 1.0);

  if (!init_pdfium_once()) {
    std::printf("page thumbnail: skipped, the PDF renderer is not installed\n");
    return 0;
  }
  const auto pdf = scratch / "page.pdf";
  std::vector<Block> blocks;
  for (int i = 0; i < 40; ++i) {
    blocks.emplace_back(
        std::in_place_type<block::Paragraph>,
        Runs{plain_run("A line of text that fills the page with something to draw.")});
  }
  if (auto written = document_to_pdf(blocks, pdf, tovik::standalone_context({})); !written) {
    std::fprintf(stderr, "document_to_pdf failed: %s\n", error_text(written.error()).c_str());
    return 1;
  }
  auto pages = bench::compare_alternating(
      5,
      [&] {
        return bench::seconds([&] {
          if (auto url = render_page_picture(pdf, 0, 260); !url) {
            std::fprintf(stderr, "page failed: %s\n", error_text(url.error()).c_str());
            std::exit(1);
          }
        });
      },
      [&] {
        return timed_run(fmt::format("pdftoppm -png -f 1 -l 1 -scale-to 260 '{}' '{}'",
                                     pdf.native(), (scratch / "page").native()));
      });
  bench::report_paired("PDF page at width 260 vs pdftoppm", pages, "<= 1.0", pages.median() <= 1.0);
  return 0;
}
