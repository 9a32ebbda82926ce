/*
 * Allocates pictures and converts their pixels between the ten layouts. A table indexed by layout
 * supplies the channel counts and widths from which buffer sizes, pixel steps and the conversion
 * loops are worked out. Creation checks the byte size first, then takes memory through
 * pixel_memory, and turns allocation failures into error results. A conversion fills a new,
 * uncleared buffer, by integers when both sides have 8-bit channels and by floats otherwise; an
 * expiring picture may instead keep its own buffer.
 */
#include "core/picture/picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

#include <fmt/format.h>
#include <sys/mman.h>

namespace tovik {

namespace {

// Alpha, where present, is the last channel, and bytes counts one channel, not one pixel.
struct LayoutInfo {
  std::string_view name;
  uint8_t channels;
  uint8_t bytes;
  bool alpha;
  bool gray;
};

// Indexed by the numeric value of PixelLayout, so the rows must stay in the order of the
// enumerators; a new layout needs its row at the same position.
constexpr std::array<LayoutInfo, 10> kLayouts = {{
    {"gray8", 1, 1, false, true},
    {"gray-alpha8", 2, 1, true, true},
    {"rgb8", 3, 1, false, false},
    {"rgba8", 4, 1, true, false},
    {"gray16", 1, 2, false, true},
    {"gray-alpha16", 2, 2, true, true},
    {"rgb16", 3, 2, false, false},
    {"rgba16", 4, 2, true, false},
    {"rgb32f", 3, 4, false, false},
    {"rgba32f", 4, 4, true, false},
}};

const LayoutInfo& info(PixelLayout layout) {
  return kLayouts[static_cast<size_t>(layout)];
}

CoreError no_memory(uint32_t width, uint32_t height) {
  return error_from_message(
      fmt::format("There isn't enough memory for a picture of {} × {} pixels.", width, height));
}

// Rec. 709 luma of 8-bit channels, rounded; exact in integers.
uint8_t luma8(uint32_t r, uint32_t g, uint32_t b) {
  // The weights add up to 10000, so equal channels keep their value: for 255 each, (2550000 +
  // 5000) / 10000 gives 255. The 5000 is half the divisor and makes the truncating division round.
  return static_cast<uint8_t>((2126 * r + 7152 * g + 722 * b + 5000) / 10000);
}

// Conversions between the four 8-bit layouts, in integers.
void convert8(const Picture& from, Picture& to) {
  const uint32_t sc = channel_count(from.layout());
  const uint32_t dc = channel_count(to.layout());
  const bool s_gray = is_gray(from.layout());
  const bool d_gray = is_gray(to.layout());
  const bool s_alpha = from.has_alpha();
  const bool d_alpha = to.has_alpha();
  const uint8_t* s = from.pixels().data();
  uint8_t* d = to.pixels().data();
  const size_t n = static_cast<size_t>(from.width()) * from.height();
  for (size_t i = 0; i < n; ++i, s += sc, d += dc) {
    if (d_gray) {
      d[0] = s_gray ? s[0] : luma8(s[0], s[1], s[2]);
    } else if (s_gray) {
      d[0] = d[1] = d[2] = s[0];
    } else {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
    // Alpha sits at the end on both sides, whatever the channel counts: gray-alpha8 to rgba8 takes
    // s[1] into d[3].
    if (d_alpha) d[dc - 1] = s_alpha ? s[sc - 1] : 255;
  }
}

// One pixel as four channels from 0 to 1 (gray in the first three, opaque alpha when missing).
void load_pixel(const uint8_t* p, const LayoutInfo& li, std::array<float, 4>& px) {
  std::array<float, 4> c{0, 0, 0, 1};
  for (uint32_t k = 0; k < li.channels; ++k) {
    const uint8_t* q = p + k * li.bytes;
    switch (li.bytes) {
      case 1:
        c[k] = static_cast<float>(*q) / 255.0f;
        break;
      case 2:
        c[k] = static_cast<float>(load_u16(q)) / 65535.0f;
        break;
      default:
        // Floats are taken as they are, so values outside 0 to 1 survive here and are clamped only
        // if the target has integer channels.
        c[k] = load_f32(q);
        break;
    }
  }
  // In a gray layout the second channel is alpha, not green, so c[1] goes to the fourth place.
  if (li.gray) {
    px = {c[0], c[0], c[0], li.alpha ? c[1] : 1.0f};
  } else {
    px = {c[0], c[1], c[2], li.alpha ? c[3] : 1.0f};
  }
}

// Clamping comes before the scaling so that the rounded value fits the integer type; 0.5 becomes
// 127.5 and is stored as 128 in 8 bits. Float targets get v unclamped.
void store_channel(uint8_t* q, uint32_t bytes, float v) {
  switch (bytes) {
    case 1:
      *q = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      break;
    case 2:
      store_u16(q, static_cast<uint16_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 65535.0f)));
      break;
    default:
      store_f32(q, v);
      break;
  }
}

// Every other conversion goes through single-precision channels, which hold 16-bit values
// exactly.
void convert_general(const Picture& from, Picture& to) {
  const LayoutInfo& si = info(from.layout());
  const LayoutInfo& di = info(to.layout());
  const uint32_t sp = pixel_bytes(from.layout());
  const uint32_t dp = pixel_bytes(to.layout());
  const uint8_t* s = from.pixels().data();
  uint8_t* d = to.pixels().data();
  const size_t n = static_cast<size_t>(from.width()) * from.height();
  std::array<float, 4> px;
  for (size_t i = 0; i < n; ++i, s += sp, d += dp) {
    load_pixel(s, si, px);
    if (di.gray) {
      // A gray source skips the weighting, whose float rounding could otherwise shift its value
      // slightly.
      const float y = si.gray ? px[0] : 0.2126f * px[0] + 0.7152f * px[1] + 0.0722f * px[2];
      store_channel(d, di.bytes, y);
      if (di.alpha) store_channel(d + di.bytes, di.bytes, px[3]);
    } else {
      for (uint32_t k = 0; k < 3; ++k)
        store_channel(d + k * di.bytes, di.bytes, px[k]);
      if (di.alpha) store_channel(d + 3 * di.bytes, di.bytes, px[3]);
    }
  }
}

// Huge pages are 2 MiB on the machines that matter; a buffer of several is worth aligning to them.
constexpr size_t kHugePage = size_t{2} << 20;
// 8 MiB. Both pixel_memory and free_pixel_memory compare against this to choose the allocation
// family, so they must use the same limit.
constexpr size_t kHugeBuffer = 4 * kHugePage;

}  // namespace

void* pixel_memory(size_t bytes) {
  if (bytes < kHugeBuffer) return ::operator new(bytes);
  // Rounding up adds as much as kHugePage - 1, which would wrap around for sizes near the maximum.
  if (bytes > std::numeric_limits<size_t>::max() - kHugePage) throw std::bad_alloc();
  // Whole huge pages, since aligned_alloc expects a multiple of the alignment: 9 MiB becomes 10
  // MiB.
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* memory = std::aligned_alloc(kHugePage, rounded);
  if (!memory) throw std::bad_alloc();
  // Only advice: without huge pages the memory is used as it is.
  ::madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

// The count must be the one given to pixel_memory, because it alone decides between operator
// delete and free. The vector passes its capacity, which shrinking by resize doesn't change.
void free_pixel_memory(void* memory, size_t bytes) noexcept {
  if (bytes < kHugeBuffer) {
    ::operator delete(memory);
  } else {
    std::free(memory);
  }
}

uint32_t channel_count(PixelLayout layout) {
  return info(layout).channels;
}
uint32_t channel_bytes(PixelLayout layout) {
  return info(layout).bytes;
}
uint32_t pixel_bytes(PixelLayout layout) {
  return static_cast<uint32_t>(info(layout).channels) * info(layout).bytes;
}
bool has_alpha(PixelLayout layout) {
  return info(layout).alpha;
}
bool is_gray(PixelLayout layout) {
  return info(layout).gray;
}
std::string_view layout_name(PixelLayout layout) {
  return info(layout).name;
}

size_t Picture::byte_size(uint32_t width, uint32_t height, PixelLayout layout) {
  // Cannot overflow: a 32-bit width times at most 16 bytes per pixel stays below 2^36.
  const uint64_t row = static_cast<uint64_t>(width) * pixel_bytes(layout);
  // Dividing the limit tests the product without computing it, as row * height could itself wrap.
  if (height != 0 && row > std::numeric_limits<size_t>::max() / height) return 0;
  return static_cast<size_t>(row * height);
}

Result<Picture> Picture::made(uint32_t width, uint32_t height, PixelLayout layout, bool cleared) {
  const size_t bytes = byte_size(width, height, layout);
  // Zero bytes with two nonzero sides means the size didn't fit; with a zero side it is a valid
  // empty picture.
  if (bytes == 0 && width != 0 && height != 0) return fail(no_memory(width, height));
  try {
    // The size-only constructor reaches the allocator's construct without arguments, which leaves
    // the bytes unset; passing 0 writes each one.
    return Picture(width, height, layout, cleared ? Pixels(bytes, 0) : Pixels(bytes));
  } catch (const std::bad_alloc&) {
    return fail(no_memory(width, height));
  } catch (const std::length_error&) {
    // The vector's own maximum is lower than that of size_t, so a size that passed byte_size can
    // still be refused this way.
    return fail(no_memory(width, height));
  }
}

Result<Picture> Picture::blank(uint32_t width, uint32_t height, PixelLayout layout) {
  return made(width, height, layout, true);
}

Result<Picture> Picture::unfilled(uint32_t width, uint32_t height, PixelLayout layout) {
  return made(width, height, layout, false);
}

Result<Picture> Picture::from_pixels(uint32_t width, uint32_t height, PixelLayout layout,
                                     std::vector<uint8_t> pixels) {
  const size_t bytes = byte_size(width, height, layout);
  // The second test is for an empty vector, which would otherwise match the 0 that byte_size
  // returns for a size too large.
  if (pixels.size() != bytes || (bytes == 0 && width != 0 && height != 0)) {
    return fail(
        error_from_message(fmt::format("A {} × {} {} picture needs {} bytes of pixels, not {}.",
                                       width, height, layout_name(layout), bytes, pixels.size())));
  }
  try {
    return Picture(width, height, layout, Pixels(pixels.begin(), pixels.end()));
  } catch (const std::bad_alloc&) {
    return fail(no_memory(width, height));
  }
}

std::vector<uint8_t> Picture::release_pixels() && {
  // The allocators differ, so the buffer can't be handed over and both exist for a moment. Copying
  // before any member changes leaves the picture intact if the allocation throws.
  std::vector<uint8_t> out(pixels_.begin(), pixels_.end());
  pixels_ = Pixels();
  width_ = 0;
  height_ = 0;
  return out;
}

Result<Picture> convert_layout(const Picture& picture, PixelLayout layout) {
  if (picture.layout() == layout) {
    try {
      return Picture(picture);
    } catch (const std::bad_alloc&) {
      return fail(no_memory(picture.width(), picture.height()));
    }
  }
  // Both conversions write every byte.
  Result<Picture> out = Picture::unfilled(picture.width(), picture.height(), layout);
  if (!out) return out;
  if (channel_bytes(picture.layout()) == 1 && channel_bytes(layout) == 1) {
    convert8(picture, *out);
  } else {
    convert_general(picture, *out);
  }
  return out;
}

Result<Picture> convert_layout(Picture&& picture, PixelLayout layout) {
  if (picture.layout() == layout) return std::move(picture);
  const PixelLayout from = picture.layout();
  if ((from == PixelLayout::rgba8 && layout == PixelLayout::rgb8) ||
      (from == PixelLayout::gray_alpha8 && layout == PixelLayout::gray8)) {
    // Each pixel moves down to where its smaller self goes, byte by byte from the front, so
    // that nothing is written over a byte not yet read.
    const size_t colours = channel_count(layout);
    // Writes never overtake reads, as 3i + k is at most 4i + k: pixel 1 moves from bytes 4, 5, 6
    // to 3, 4, 5. Going from the back would overwrite pixels still to be moved.
    const size_t n = static_cast<size_t>(picture.width()) * picture.height();
    uint8_t* p = picture.pixels_.data();
    if (colours == 3) {
      for (size_t i = 0; i < n; ++i) {
        p[3 * i] = p[4 * i];
        p[3 * i + 1] = p[4 * i + 1];
        p[3 * i + 2] = p[4 * i + 2];
      }
    } else {
      for (size_t i = 0; i < n; ++i)
        p[i] = p[2 * i];
    }
    // Shrinks only after the loop has read the full old length. Size and layout must change
    // together, since row and stride derive their offsets from the layout.
    picture.pixels_.resize(n * colours);
    picture.layout_ = layout;
    return std::move(picture);
  }
  return convert_layout(static_cast<const Picture&>(picture), layout);
}

}  // namespace tovik
