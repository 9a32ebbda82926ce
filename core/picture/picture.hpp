// Picture: one decoded picture, the value every picture operation takes and gives.
//
// A picture is a width, a height and one buffer of pixels in a PixelLayout: rows from top to
// bottom, pixels from left to right, channels interleaved in the order the layout names, alpha
// straight (never premultiplied), colours in sRGB. 16-bit channels are stored as uint16_t and
// 32-bit float channels as float, both in the machine's own byte order; read and write them with
// load_u16/store_u16 and load_f32/store_f32, which are safe at any byte offset.
//
// Whether a picture has transparency is a property of its layout, never of its pixel values: an
// rgba8 picture whose pixels are all opaque still has alpha.
//
// A Picture owns its buffer and is an ordinary value (copyable, movable, comparable). Distinct
// pictures may be used from different threads at once; one picture may be read from many threads
// while nobody writes it. All free functions here are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace tovik {

// The pixel layouts that occur, numbered as the engines store them.
enum class PixelLayout : uint8_t {
  gray8,
  gray_alpha8,
  rgb8,
  rgba8,
  gray16,
  gray_alpha16,
  rgb16,
  rgba16,
  rgb32f,
  rgba32f,
};

// Channels per pixel: 1 to 4.
uint32_t channel_count(PixelLayout layout);
// Bytes per channel: 1, 2 or 4.
uint32_t channel_bytes(PixelLayout layout);
// channel_count × channel_bytes.
uint32_t pixel_bytes(PixelLayout layout);
bool has_alpha(PixelLayout layout);
// gray8, gray_alpha8, gray16 and gray_alpha16.
bool is_gray(PixelLayout layout);
// The layout's name as it is written: "gray8", "gray-alpha8", "rgb8", ..., "rgba32f".
std::string_view layout_name(PixelLayout layout);

// Unaligned access to the channels of 16-bit and float layouts.
inline uint16_t load_u16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store_u16(uint8_t* p, uint16_t v) {
  std::memcpy(p, &v, sizeof v);
}
inline float load_f32(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store_f32(uint8_t* p, float v) {
  std::memcpy(p, &v, sizeof v);
}

// A picture's width and height in pixels.
struct PictureSize {
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

// Memory for pixels: large buffers are asked to be backed by the system's huge pages, where it
// has them, since touching a fresh picture a small page at a time costs more than filling it.
// pixel_memory throws std::bad_alloc when the memory cannot be had.
void* pixel_memory(size_t bytes);
void free_pixel_memory(void* memory, size_t bytes) noexcept;

// The allocator of a picture's pixels: like std::allocator, but from pixel_memory, and a buffer
// made by size alone is left as the memory came, so that a picture a decoder is about to fill is
// not first cleared.
template <class T>
struct PixelAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = PixelAllocator<U>;
  };
  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(pixel_memory(n * sizeof(T)));
  }
  void deallocate(T* memory, size_t n) noexcept { free_pixel_memory(memory, n * sizeof(T)); }
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

class Picture {
 public:
  // An empty 0 × 0 rgba8 picture.
  Picture() = default;

  // A w × h picture of the layout with every byte 0 (so transparent black where there is alpha).
  // Fails with a Message, never an exception, when the buffer's size cannot be represented or the
  // memory cannot be had.
  static Result<Picture> blank(uint32_t width, uint32_t height, PixelLayout layout);

  // The same, with the bytes left as the memory came: for a picture whose every byte is written
  // before anything reads it (a decoder's target). Fails as blank does.
  static Result<Picture> unfilled(uint32_t width, uint32_t height, PixelLayout layout);

  // A picture of the given bytes (copied into its own buffer), which must hold exactly
  // byte_size(w, h, layout) bytes; a Message otherwise.
  static Result<Picture> from_pixels(uint32_t width, uint32_t height, PixelLayout layout,
                                     std::vector<uint8_t> pixels);

  // The bytes that a w × h picture of the layout needs; 0 when that does not fit in a size_t.
  // (A real picture of 0 bytes has a side of 0.)
  static size_t byte_size(uint32_t width, uint32_t height, PixelLayout layout);

  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  PixelLayout layout() const { return layout_; }
  bool has_alpha() const { return tovik::has_alpha(layout_); }
  bool empty() const { return width_ == 0 || height_ == 0; }

  // Bytes of one row: width × pixel_bytes(layout). Rows follow one another without padding.
  size_t stride() const { return static_cast<size_t>(width_) * pixel_bytes(layout_); }

  std::span<const uint8_t> pixels() const { return pixels_; }
  std::span<uint8_t> pixels() { return pixels_; }
  std::span<const uint8_t> row(uint32_t y) const {
    return std::span<const uint8_t>(pixels_).subspan(y * stride(), stride());
  }
  std::span<uint8_t> row(uint32_t y) {
    return std::span<uint8_t>(pixels_).subspan(y * stride(), stride());
  }

  // Gives the pixels as a vector, leaving an empty picture behind.
  std::vector<uint8_t> release_pixels() &&;

  friend bool operator==(const Picture&, const Picture&) = default;
  friend Result<Picture> convert_layout(Picture&& picture, PixelLayout layout);

 private:
  using Pixels = std::vector<uint8_t, PixelAllocator<uint8_t>>;

  Picture(uint32_t width, uint32_t height, PixelLayout layout, Pixels pixels)
      : width_(width), height_(height), layout_(layout), pixels_(std::move(pixels)) {}
  static Result<Picture> made(uint32_t width, uint32_t height, PixelLayout layout, bool cleared);

  uint32_t width_ = 0;
  uint32_t height_ = 0;
  PixelLayout layout_ = PixelLayout::rgba8;
  Pixels pixels_;
};

// The picture in another layout, as the engines convert:
// - to fewer bits, each channel scaled and rounded (a 16-bit v becomes round(v / 257); a float is
//   clamped to 0…1 and scaled by 255 or 65535); to more bits, scaled exactly (v × 257, v / 255);
// - alpha dropped without blending when the target has none (blending is flatten_onto's work),
//   an opaque alpha added when the source has none;
// - colour to gray by the Rec. 709 luma 0.2126 R + 0.7152 G + 0.0722 B, gray to colour by copying
//   it into all three channels.
// Converting to the picture's own layout gives a copy. Fails only when memory cannot be had.
Result<Picture> convert_layout(const Picture& picture, PixelLayout layout);
// The same, reusing the buffer when the layout is already the one asked for, and when only an
// 8-bit alpha is dropped (rgba8 to rgb8, gray_alpha8 to gray8): then in place, the buffer keeping
// the memory of the larger layout for as long as the picture lives.
Result<Picture> convert_layout(Picture&& picture, PixelLayout layout);

inline Result<Picture> to_rgb8(const Picture& picture) {
  return convert_layout(picture, PixelLayout::rgb8);
}
inline Result<Picture> to_rgba8(const Picture& picture) {
  return convert_layout(picture, PixelLayout::rgba8);
}

}  // namespace tovik
