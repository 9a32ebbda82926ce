#include "core/picture/internal/gif_lzw.hpp"

#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tovik::picture_internal {
namespace {

// Codes of the given widths packed as GIF packs them, lowest bit first.
std::vector<uint8_t> packed(std::initializer_list<std::pair<uint32_t, uint32_t>> codes) {
  std::vector<uint8_t> bytes;
  uint32_t acc = 0, filled = 0;
  for (const auto& [code, width] : codes) {
    acc |= code << filled;
    for (filled += width; filled >= 8; filled -= 8, acc >>= 8)
      bytes.push_back(static_cast<uint8_t>(acc));
  }
  if (filled > 0) bytes.push_back(static_cast<uint8_t>(acc));
  return bytes;
}

// Minimum code size 2: clear 4, end 5, the first new code 6, codes of 3 bits until code 8.
TEST(GifLzw, DecodesWhatTheTableAllowsAndRefusesTheRest) {
  static const struct {
    const char* what;
    std::vector<uint8_t> data;
    size_t pixels;
    std::vector<uint16_t> want;  // empty: refused
  } rows[] = {
      {"literals and a code being made",
       packed({{4, 3}, {1, 3}, {6, 3}, {2, 3}, {5, 4}}),
       4,
       {1, 1, 1, 2}},
      {"a clear code in the middle", packed({{4, 3}, {3, 3}, {4, 3}, {0, 3}, {5, 3}}), 2, {3, 0}},
      {"codes widen once the table reaches their width",
       packed({{4, 3}, {1, 3}, {2, 3}, {6, 3}, {8, 4}, {5, 4}}),
       7,
       {1, 2, 1, 2, 1, 2, 1}},
      {"the first code a string", packed({{4, 3}, {6, 3}}), 1, {}},
      {"a code past the next one", packed({{4, 3}, {1, 3}, {7, 3}}), 3, {}},
      {"the end code before the pixels", packed({{4, 3}, {1, 3}, {5, 3}}), 2, {}},
      {"the data ending before the pixels", packed({{4, 3}, {1, 3}}), 2, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The data in sub-blocks of one byte, so that codes cross them.
    size_t at = 0;
    GifLzw lzw(2, [&]() -> std::span<const uint8_t> {
      if (at == row.data.size()) return {};
      return {row.data.data() + at++, 1};
    });
    std::vector<uint16_t> pixels(row.pixels);
    const bool read = lzw.read(pixels);
    EXPECT_EQ(read, !row.want.empty());
    if (read) {
      EXPECT_EQ(pixels, row.want);
    }
  }
}

}  // namespace
}  // namespace tovik::picture_internal
