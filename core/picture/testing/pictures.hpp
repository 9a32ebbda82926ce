// Pictures for the module's tests: smooth patterns in every layout, and comparisons that say
// where two pictures differ. Header-only, used by tests alone.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cairo.h>
#include <gtest/gtest.h>

#include "core/base/task_context.hpp"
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

// A context with the default settings, a token nobody cancels and no progress.
inline const TaskContext& plain_context() {
  static const TaskContext standalone = standalone_context(OutputSettings{});
  return standalone;
}

// The four bytes of one pixel of an rgba8 picture.
inline std::array<uint8_t, 4> rgba_at(const Picture& p, uint32_t x, uint32_t y) {
  const uint8_t* px = p.row(y).data() + size_t{x} * 4;
  return {px[0], px[1], px[2], px[3]};
}

// A word drawn large in black on white (rgb8), for text recognition to read.
inline Picture drawn_word(const std::string& word, uint32_t w = 360, uint32_t h = 110) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(w), static_cast<int>(h));
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, h * 0.6);
  cairo_move_to(cr, h * 0.2, h * 0.72);
  cairo_show_text(cr, word.c_str());
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  Result<Picture> p = Picture::blank(w, h, PixelLayout::rgb8);
  EXPECT_TRUE(p);
  const uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      uint32_t pixel;
      std::memcpy(&pixel, data + y * static_cast<size_t>(stride) + 4 * x, 4);
      uint8_t* out = p->row(y).data() + 3 * x;
      out[0] = static_cast<uint8_t>(pixel >> 16);
      out[1] = static_cast<uint8_t>(pixel >> 8);
      out[2] = static_cast<uint8_t>(pixel);
    }
  }
  cairo_surface_destroy(surface);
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
