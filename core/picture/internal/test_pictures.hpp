// Pictures for the module's tests: smooth patterns in every layout, and comparisons that say
// where two pictures differ. Header-only, used by tests alone.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/picture/picture.hpp"

namespace tovik::testing {

// A w × h picture whose channels run smoothly across it (so that lossy codecs keep it close),
// with alpha from opaque at the left to nearly transparent at the right. 16-bit channels use
// values that are not multiples of 257, so a trip through 8 bits would show.
inline Picture pattern(uint32_t w, uint32_t h, PixelLayout layout) {
  Result<Picture> p = Picture::blank(w, h, layout);
  EXPECT_TRUE(p);
  const uint32_t channels = channel_count(layout);
  const uint32_t bytes = channel_bytes(layout);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = p->row(y).data();
    for (uint32_t x = 0; x < w; ++x) {
      const double fx = w > 1 ? double(x) / (w - 1) : 0, fy = h > 1 ? double(y) / (h - 1) : 0;
      double v[4] = {fx, fy, 0.5 + 0.4 * (fx - fy), 1.0 - 0.6 * fx};
      if (is_gray(layout)) v[1] = v[3];
      for (uint32_t c = 0; c < channels; ++c) {
        const double value = std::clamp(v[c], 0.0, 1.0);
        uint8_t* q = row + (x * channels + c) * bytes;
        if (bytes == 1) *q = static_cast<uint8_t>(std::lround(value * 255));
        if (bytes == 2) store_u16(q, static_cast<uint16_t>(std::lround(value * 65000) + 3));
        if (bytes == 4) store_f32(q, static_cast<float>(value));
      }
    }
  }
  return *p;
}

inline Picture from_bytes(uint32_t w, uint32_t h, PixelLayout layout, std::vector<uint8_t> b) {
  Result<Picture> p = Picture::from_pixels(w, h, layout, std::move(b));
  EXPECT_TRUE(p);
  return p ? *p : Picture();
}

// The mean difference of the 8-bit channels of two pictures of one size and 8-bit layout.
inline double mean_difference(const Picture& a, const Picture& b) {
  if (a.pixels().size() != b.pixels().size() || a.pixels().empty()) return 1e9;
  double sum = 0;
  for (size_t i = 0; i < a.pixels().size(); ++i)
    sum += std::abs(a.pixels()[i] - b.pixels()[i]);
  return sum / static_cast<double>(a.pixels().size());
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_all(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string as_string(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace tovik::testing
