// The conversion of one file as the convert command does it (convert_file: the output named and
// reserved, the engine, the publishing) beside a peer program doing the same work, each side a
// whole process, run in turn pair by pair: a 24-megapixel JPEG to WebP at quality 85 and a
// 24-megapixel PNG to JPEG at quality 85 beside `vips copy`, ours this program started again with
// `--convert`; and a 20-page and a 200-page PDF to PNG pages at twice their size in points beside
// pdftoppm at 144 dots per inch (only where the PDF renderer is installed), ours the headless host
// given the page's convert command. Goal: at most the peer's time. An argument runs only the rows
// whose names contain it (`bench_convert PDF`).
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_support.hpp"
#include "core/base/task_context.hpp"
#include "core/convert/file_conversion.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdfium/pdfium.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/save_picture.hpp"

using namespace tovik;
namespace fs = std::filesystem;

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

void check(const Result<fs::path>& done, const char* what) {
  if (!done) {
    std::fprintf(stderr, "%s failed: %s\n", what, error_text(done.error()).c_str());
    std::exit(1);
  }
}

// Our side: convert_file of the source to the target format, beside the source.
int convert_one(const fs::path& source, const std::string& extension) {
  const std::optional<Format> target = format_from_id(extension);
  if (!target) return 2;
  if (format_of_path(source) == Format::pdf && !init_pdfium_once()) return 3;
  auto made = convert_file(source, *target, standalone_context({}));
  if (!made) std::fprintf(stderr, "%s\n", error_text(made.error()).c_str());
  return made ? 0 : 1;
}

// Everything in the source's folder but the source itself, so that every run writes afresh.
void clear_beside(const fs::path& source) {
  for (const auto& entry : fs::directory_iterator(source.parent_path())) {
    if (entry.path() != source) fs::remove_all(entry.path());
  }
}

// The rows asked for: every row, or those whose names contain the argument.
std::string wanted_rows;

bool wanted(const std::string& what) {
  return what.find(wanted_rows) != std::string::npos;
}

void compare(const std::string& what, const fs::path& source, const std::string& extension,
             const std::vector<std::string>& peer) {
  if (!wanted(what)) return;
  const auto c =
      bench::compare_processes(5, {bench::own_program(), "--convert", source.string(), extension},
                               peer, [&] { clear_beside(source); });
  bench::report_processes(what, c, "<= 1.0", 1.0);
}

// A PDF of `pages` pages of one paragraph each.
void write_report(const fs::path& pdf, int pages) {
  std::vector<Block> blocks;
  for (int i = 0; i < pages; ++i) {
    if (i > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Paragraph>,
                        Runs{plain_run(fmt::format("Page {} of a long report.", i + 1))});
  }
  check(document_to_pdf(blocks, pdf, standalone_context({})), "writing the PDF");
}

// The PDF's pages as the page converts them, through the headless host, beside pdftoppm.
void compare_pages(const std::string& what, const bench::Scratch& scratch, const fs::path& pdf) {
  if (!wanted(what)) return;
#ifndef TOVIK_HEADLESS_PROGRAM
  std::printf("%s: skipped, the headless host is not built\n", what.c_str());
  (void)scratch;
  (void)pdf;
#else
  const fs::path config = bench::headless_folder(scratch / (pdf.stem().string() + " ours"), 1);
  const std::vector<std::string> commands = {nlohmann::json{
      {"id", 1}, {"cmd", "convert"}, {"args", {{"files", {pdf.string()}}, {"target", "png"}}}}
                                                 .dump()};
  bench::checked_headless_run(config, commands);
  const fs::path peer = pdf.parent_path() / (pdf.stem().string() + " pdftoppm");
  fs::create_directories(peer);
  const auto c = bench::compare_processes(
      5, bench::headless_process(config, commands),
      {"pdftoppm", "-r", "144", "-png", pdf.string(), (peer / "page").string()},
      [&] { bench::clear_outputs(config); });
  bench::report_processes(what, c, "<= 1.0", 1.0);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--convert") return convert_one(argv[2], argv[3]);
  if (argc == 2) wanted_rows = argv[1];
  const bool pictures = wanted("24 MP JPEG to WebP") || wanted("24 MP PNG to JPEG");
  if (pictures && std::system("command -v vips >/dev/null") != 0) {
    std::fprintf(stderr, "bench_convert needs vips (libvips-tools)\n");
    return 1;
  }
  bench::Scratch scratch;
  for (const char* folder : {"jpg", "png", "pdf"})
    fs::create_directory(scratch / folder);
  const fs::path jpg = scratch / "jpg/photo.jpg";
  const fs::path png = scratch / "png/photo.png";
  const fs::path pdf20 = scratch / "pdf/report 20.pdf";
  const fs::path pdf200 = scratch / "pdf/report 200.pdf";
  bench::in_child([&] {
    if (pictures) {
      const Picture big = photo(6000, 4000);
      check(save_picture(big, jpg, Format::jpg, {}), "saving the JPEG");
      check(save_picture(big, png, Format::png, {}), "saving the PNG");
    }
    // The PDF only where both sides can render it.
    if (!init_pdfium_once() || std::system("command -v pdftoppm >/dev/null") != 0) return;
    write_report(pdf20, 20);
    write_report(pdf200, 200);
  });

  compare("24 MP JPEG to WebP", jpg, "webp",
          {"vips", "copy", jpg.string(), (scratch / "jpg/vips.webp").string() + "[Q=85]"});
  compare("24 MP PNG to JPEG", png, "jpg",
          {"vips", "copy", png.string(), (scratch / "png/vips.jpg").string() + "[Q=85]"});
  if (!fs::exists(pdf200)) {
    std::printf("PDF to PNG pages: skipped, the PDF renderer or pdftoppm is missing\n");
    return 0;
  }
  compare_pages("20-page PDF to PNG pages", scratch, pdf20);
  compare_pages("200-page PDF to PNG pages", scratch, pdf200);
  return 0;
}
