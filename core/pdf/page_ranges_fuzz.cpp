// Any text as a page range over a small document: every group is a run of valid indices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/pdf/page_ranges.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t count = data[0] % 64;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  auto groups = tovik::parse_page_ranges(text, count);
  if (!groups) {
    if (groups.error().text().empty()) std::abort();
    return 0;
  }
  for (const auto& group : *groups) {
    if (group.empty()) std::abort();
    for (size_t i = 0; i < group.size(); ++i) {
      if (group[i] >= count) std::abort();
      if (i > 0 && group[i] != group[i - 1] + 1) std::abort();
    }
  }
  return 0;
}
