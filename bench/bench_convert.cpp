// The cost of the conversion of one file around its engine operation: convert_file beside the
// engine operation it runs, on the same source, alternating pair by pair: a 24-megapixel JPEG to
// WebP and a 24-megapixel PNG to JPEG (convert_picture), and a 200-page PDF to a folder of PNG
// pages (pdf_to_pictures, only where the PDF renderer is installed). The goal is at most 2 % more.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/base/task_context.hpp"
#include "core/convert/file_conversion.hpp"
#include "core/files/output_names.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/pdfium/pdfium.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/picture_conversion.hpp"
#include "core/picture/save_picture.hpp"

using namespace tovik;

namespace {

Picture photo(uint32_t width, uint32_t height) {
  Picture p = *Picture::blank(width, height, PixelLayout::rgb8);
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* row = p.row(y).data();
    for (uint32_t x = 0; x < width; ++x) {
      row[x * 3] = static_cast<uint8_t>(128 + 100 * std::sin(x * 0.01 + y * 0.002));
      row[x * 3 + 1] = static_cast<uint8_t>(128 + 90 * std::cos(y * 0.013));
      row[x * 3 + 2] = static_cast<uint8_t>((x ^ y) & 0xff);
    }
  }
  return p;
}

void check(const Result<void>& done, const char* what) {
  if (!done) {
    std::fprintf(stderr, "%s failed: %s\n", what, error_text(done.error()).c_str());
    std::exit(1);
  }
}

// convert_file and the engine operation alone, each writing a new file every time.
void compare(const char* what, const std::filesystem::path& source, Format target,
             const std::function<void(const std::filesystem::path& out)>& engine, size_t pairs) {
  const TaskContext context = standalone_context({});
  const std::string ext(format_extension(target));
  auto ratios = bench::compare_alternating(
      pairs,
      [&] {
        return bench::seconds([&] {
          auto made = convert_file(source, target, context);
          if (!made) {
            std::fprintf(stderr, "convert_file failed: %s\n", error_text(made.error()).c_str());
            std::exit(1);
          }
          for (const auto& p : *made)
            std::filesystem::remove_all(p);
        });
      },
      [&] {
        const auto out = output_path(context, source, "engine", ext);
        const double s = bench::seconds([&] { engine(out); });
        std::filesystem::remove_all(out);
        return s;
      });
  bench::report_paired(fmt::format("{}, time convert_file/engine", what).c_str(), ratios, "<= 1.02",
                       ratios.median() <= 1.02);
}

}  // namespace

int main() {
  bench::Scratch scratch;
  const TaskContext context = standalone_context({});
  const Picture big = photo(6000, 4000);
  const auto jpg = scratch / "photo.jpg";
  const auto png = scratch / "photo.png";
  check(save_picture(big, jpg, Format::jpg, {}), "saving the JPEG");
  check(save_picture(big, png, Format::png, {}), "saving the PNG");

  compare(
      "24 MP JPEG to WebP", jpg, Format::webp,
      [&](const auto& out) { check(convert_picture(jpg, Format::webp, out, context), "engine"); },
      5);
  compare(
      "24 MP PNG to JPEG", png, Format::jpg,
      [&](const auto& out) { check(convert_picture(png, Format::jpg, out, context), "engine"); },
      5);

  if (!init_pdfium_once()) {
    std::printf("200-page PDF to PNG pages: skipped, the PDF renderer is not installed\n");
    return 0;
  }
  std::vector<Block> blocks;
  for (int i = 0; i < 200; ++i) {
    if (i > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Paragraph>,
                        Runs{plain_run(fmt::format("Page {} of a long report.", i + 1))});
  }
  const auto pdf = scratch / "report.pdf";
  check(document_to_pdf(blocks, pdf, tovik::standalone_context({})), "writing the PDF");
  compare(
      "200-page PDF to PNG pages", pdf, Format::png,
      [&](const auto& out) {
        std::filesystem::create_directory(out);
        auto pages = pdf_to_pictures(pdf, out, Format::png, context);
        if (!pages) check(tovik::fail(pages.error()), "engine");
      },
      5);
  return 0;
}
