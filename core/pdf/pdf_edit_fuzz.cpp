// Any bytes as a PDF, through the editing roads: merged with itself, split into single pages,
// arranged with turns, marked up, stripped of metadata and read as text without the renderer,
// one of these an input. Each either fails with a sentence or writes a file that opens again with
// the same page count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "core/pdf/compress_pdf_images.hpp"
#include "core/pdf/internal/pdf_render_with.hpp"
#include "core/pdf/markup_pdf.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/page_assembly.hpp"

namespace {

namespace fs = std::filesystem;
using namespace tovik;

const fs::path& folder() {
  static const fs::path path = [] {
    std::string pattern = (fs::temp_directory_path() / "pdf-edit-fuzz-XXXXXX").native();
    if (!::mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return path;
}

constexpr size_t kMostEditedPages = 64;

void expect_sentence(const CoreError& error) {
  if (error.kind() == CoreError::Kind::Message && error.text().empty()) std::abort();
}

// A written output must open again with the expected number of pages.
void check(const Result<fs::path>& result, const fs::path& output, size_t pages) {
  if (!result) {
    expect_sentence(result.error());
    if (fs::exists(output)) std::abort();  // never a partial output
    return;
  }
  if (*result != output) std::abort();  // nothing else publishes in this folder
  auto count = pdf_page_count(*result);
  if (!count || *count != pages) std::abort();
  fs::remove(*result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path source = folder() / "in.pdf";
  std::ofstream(source, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // One road an input, picked by its bytes so that a crash replays on the same road: each road
  // opens the source again and writes and reopens a file, so all of them on every input cost
  // the fuzzer most of its inputs.
  const size_t road =
      std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size)) %
      7;
  if (road == 6) {
    // Counting may take a believable /Count that the walk does not bear out; the editing
    // roads work from the walk's pages, as open_pdf counts them.
    if (auto count = pdf_page_count(source); !count) expect_sentence(count.error());
    return 0;
  }
  auto opened = open_pdf(source);
  if (!opened) {
    expect_sentence(opened.error());
    return 0;
  }
  const size_t pages = opened->page_count();
  // Each road below costs about a millisecond a page here, under the sanitizers, and there are
  // several of them: a seed of a page listed 2,000 times took 16 s of processor time, so the
  // fuzzer tried a few dozen inputs in its time. Large trees are the page-tree walk's affair,
  // which opening has just done and open_pdf_fuzz covers; the roads are fuzzed on small documents.
  if (pages > kMostEditedPages) return 0;
  const fs::path output = folder() / "out.pdf";
  const std::vector<fs::path> twice = {source, source};

  switch (road) {
    case 0: {
      auto merged = merge_pdfs(twice, output);
      if (pages == 0 && merged) std::abort();
      check(merged, output, 2 * pages);
      break;
    }
    case 1:
      // What split does for each group of one page, for the first few pages.
      for (size_t page = 0; page < pages && page < 3; ++page) {
        const std::vector<Pick> one = {{0, page, 0}};
        check(assemble_pages(std::span(twice).first(1), one, output), output, 1);
      }
      break;
    case 2:
      if (pages > 0) {
        const std::vector<Pick> turned = {{0, pages - 1, 90}, {1, 0, -450}, {0, 0, 0}};
        check(assemble_pages(twice, turned, output), output, 3);
      }
      break;
    case 3:
      if (pages > 0) {
        const std::vector<Mark> marks = {
            Mark{Mark::Highlight{0, 0.1, 0.1, 0.5, 0.05, "#ff8000"}},
            Mark{Mark::Text{pages - 1, 0.2, 0.2, 0.05, "a\nb", "#000000"}},
            Mark{Mark::Ink{0, {{0, 0}, {1, 1}}, "#0000ff", 2}}};
        check(markup_pdf(source, marks, output), output, pages);
      }
      break;
    case 4:
      check(strip_pdf_metadata(source, output), output, pages);
      break;
    default: {
      const PdfiumLoad missing = Unexpected(std::string("not in the fuzz build"));
      auto texts = pdf_internal::pdf_page_texts_with(missing, source);
      if (texts && texts->size() != pages) std::abort();
      break;
    }
  }
  return 0;
}
