// Any bytes as styled runs on an A4 page: the layout ends, writes only printable ASCII lines and
// never leaves a page's top margin.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/pdf/line_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const double font_size = 4 + data[0] % 40;
  const double indent = data[1] % 32;
  std::string_view rest(reinterpret_cast<const char*>(data + 2), size - 2);

  // Byte 0x01 separates runs; the byte after it picks the run's font.
  std::vector<tovik::LayoutRun> runs;
  tovik::StandardFont font = tovik::StandardFont::helvetica;
  for (;;) {
    const size_t cut = rest.find('\x01');
    runs.push_back({std::string(rest.substr(0, cut)), {0.1, 0.2, 0.3}, font});
    if (cut == std::string_view::npos || cut + 1 >= rest.size()) break;
    font = static_cast<tovik::StandardFont>(static_cast<uint8_t>(rest[cut + 1]) % 5);
    rest.remove_prefix(cut + 2);
  }

  tovik::PageState page;
  page.page_width = 595.28;
  page.page_height = 841.89;
  page.margin = 64;
  page.y = page.page_height - page.margin;
  tovik::layout_pdf_text(page, runs, font_size, indent, 1.45, "\u2022");

  page.finished.push_back(page.contents);
  for (const auto& contents : page.finished) {
    for (char c : contents) {
      if (c != '\n' && (c < 0x20 || c > 0x7E)) std::abort();
    }
    if (!contents.empty() && contents.back() != '\n') std::abort();
  }
  if (page.y > page.page_height - page.margin) std::abort();
  return 0;
}
