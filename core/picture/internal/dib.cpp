/*
 * Decodes a device-independent bitmap in two steps that share a DibHeader. read_dib_header checks
 * the header, fills in default masks, loads the palette and finds where the rows begin;
 * read_dib_pixels then walks those rows into a Picture, so it needs that header and the same
 * bytes. Run-length pixels first pass through unpack_rle, which turns them into one palette index
 * a pixel. The small byte readers do no bounds checks of their own, so a fits call or a row count
 * check has to come before them.
 */
#include "core/picture/internal/dib.hpp"

#include <algorithm>
#include <bit>

namespace tovik::picture_internal {

namespace {

// Values of the header's compression field. Any other value, such as 4 or 5, is refused as
// unsupported by the switch in read_dib_header.
constexpr uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitfields = 3, kAlphaBitfields = 6;

// Little-endian: the bytes 00 7C give 0x7C00. The caller must already know that at + 1 is inside
// the span.
uint32_t u16_at(std::span<const uint8_t> b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
uint32_t u32_at(std::span<const uint8_t> b, size_t at) {
  return u16_at(b, at) | (u16_at(b, at + 2) << 16);
}
// Compares before it subtracts, so a huge `at` or `size` cannot wrap round as at + size could.
bool fits(std::span<const uint8_t> b, size_t at, size_t size) {
  return at <= b.size() && b.size() - at >= size;
}

// Scales the bits a mask selects to 0…255.
struct Channel {
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint32_t max = 0;

  // A zero mask leaves max at 0, which marks the channel as absent. It must return early:
  // countr_zero(0) is 32, and shifting a 32-bit value by 32 is undefined.
  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = static_cast<uint32_t>(std::countr_zero(m));
    max = m >> shift;
  }
  // Rounds to nearest. For mask 0x7C00 the shift is 10 and max is 31, so a stored 16 gives (16 *
  // 255 + 15) / 31 = 132. The product is 64-bit because a mask may cover all 32 bits.
  uint8_t operator()(uint32_t px, uint8_t missing) const {
    if (max == 0) return missing;
    const uint64_t v = (px & mask) >> shift;
    return static_cast<uint8_t>((v * 255 + max / 2) / max);
  }
};

// Decodes RLE8 or RLE4 into palette indices, one byte a pixel, in stored row order from the
// bottom. Pixels a run skips keep index 0.
bool unpack_rle(std::span<const uint8_t> data, const DibHeader& h, std::vector<uint8_t>& indices) {
  const bool four = h.compression == kRle4;
  size_t x = 0, y = 0, i = 0;
  // Pixels beyond the right edge or the top row are dropped, but x still advances, so a run that
  // is too long never spills into the next row.
  auto put = [&](uint8_t index) {
    if (x < h.width && y < h.height) indices[y * h.width + x] = index;
    ++x;
  };
  while (i + 1 < data.size()) {
    const uint8_t count = data[i], value = data[i + 1];
    i += 2;
    if (count > 0) {
      for (uint32_t k = 0; k < count; ++k) {
        // RLE4 alternates the two halves of the byte, high half first: count 3 with value 0x10
        // gives 1, 0, 1.
        put(four ? static_cast<uint8_t>(k % 2 == 0 ? value >> 4 : value & 15) : value);
      }
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++y;
    } else if (value == 1) {  // end of bitmap
      return true;
    } else if (value == 2) {  // delta
      if (i + 1 >= data.size()) return false;
      x += data[i];
      y += data[i + 1];
      i += 2;
    } else {  // literal run, padded to 16 bits
      // Two RLE4 pixels share a byte, so 5 pixels take 3 bytes, and one byte of padding follows
      // them.
      const size_t bytes = four ? (value + 1u) / 2 : value;
      if (!fits(data, i, bytes)) return false;
      for (uint32_t k = 0; k < value; ++k) {
        put(four ? static_cast<uint8_t>(k % 2 == 0 ? data[i + k / 2] >> 4 : data[i + k / 2] & 15)
                 : data[i + k]);
      }
      // The padding byte may be absent at the end of the data. i then lies one past the end, and
      // the loop condition stops there.
      i += bytes + (bytes & 1);
    }
    // y equals h.height after the end of the last line, where the end marker may still follow;
    // only a y beyond that stops the loop.
    if (y > h.height) return true;
  }
  // A bitmap without its end marker keeps what it had.
  return true;
}

}  // namespace

Result<DibHeader> read_dib_header(std::span<const uint8_t> b, size_t at, size_t pixels, bool icon,
                                  CodecFormat format) {
  if (!fits(b, at, 4)) return fail(damaged(format));
  const uint32_t size = u32_at(b, at);
  // With the whole header known to be present, the fixed fields below need no further checks.
  if (size < 12 || !fits(b, at, size)) return fail(damaged(format));
  DibHeader h;
  int64_t height = 0;
  uint32_t palette_count = 0;
  size_t entry = 4;
  if (size == 12) {
    h.width = u16_at(b, at + 4);
    height = u16_at(b, at + 6);
    h.bits = u16_at(b, at + 10);
    entry = 3;
  } else if (size >= 40) {
    const int32_t w = static_cast<int32_t>(u32_at(b, at + 4));
    // Held in 64 bits so that the most negative 32-bit height can be negated below.
    height = static_cast<int32_t>(u32_at(b, at + 8));
    if (w <= 0) return fail(damaged(format));
    h.width = static_cast<uint32_t>(w);
    h.bits = u16_at(b, at + 14);
    h.compression = u32_at(b, at + 16);
    palette_count = u32_at(b, at + 32);
  } else {
    return fail(unsupported(format));
  }
  if (height < 0) {
    h.top_down = true;
    height = -height;
  }
  // A stored height of 4 means 2 colour rows and 2 mask rows. A stored height of 1 becomes 0 and
  // is refused on the next line.
  if (icon) height /= 2;
  if (height == 0 || h.width == 0) return fail(damaged(format));
  h.height = static_cast<uint32_t>(height);

  size_t after = at + size;
  switch (h.compression) {
    case kRgb:
      if (h.bits == 16) h.masks = {0x7C00, 0x03E0, 0x001F, 0};
      if (h.bits == 32 || h.bits == 24) h.masks = {0xFF0000, 0x00FF00, 0x0000FF, 0};
      break;
    case kRle8:
    case kRle4:
      if ((h.compression == kRle8 && h.bits != 8) || (h.compression == kRle4 && h.bits != 4) ||
          h.top_down) {
        return fail(damaged(format));
      }
      break;
    case kBitfields:
    case kAlphaBitfields: {
      if (h.bits != 16 && h.bits != 32) return fail(damaged(format));
      const size_t count = h.compression == kAlphaBitfields ? 4 : 3;
      // Masks start 40 bytes in, whether they are part of a longer header or follow a plain one,
      // so one offset serves both.
      size_t from = at + 40;
      if (size == 40) {
        // The masks follow a plain header.
        if (!fits(b, after, 4 * count)) return fail(damaged(format));
        after += 4 * count;
      } else if (size < 40 + 4 * count) {
        return fail(damaged(format));
      }
      for (size_t k = 0; k < count; ++k)
        h.masks[k] = u32_at(b, from + 4 * k);
      // A header of 56 bytes or more has room for an alpha mask even when the compression names
      // only three.
      if (size >= 56) h.masks[3] = u32_at(b, from + 12);
      break;
    }
    default:
      return fail(unsupported(format));
  }
  if (h.bits == 1 || h.bits == 2 || h.bits == 4 || h.bits == 8) {
    const uint32_t most = 1u << h.bits;
    if (palette_count == 0 || palette_count > most) palette_count = most;
    // Files with a short palette (the old header cannot say its length) end it where the
    // pixels begin.
    if (pixels > after && (pixels - after) / entry < palette_count) {
      // With the 12-byte header, pixels at 32 and the palette at 26, (32 - 26) / 3 leaves 2
      // entries instead of 256. Icons pass pixels as 0 and skip this.
      palette_count = static_cast<uint32_t>((pixels - after) / entry);
    }
    if (palette_count == 0) return fail(damaged(format));
    if (!fits(b, after, static_cast<size_t>(palette_count) * entry)) return fail(damaged(format));
    for (uint32_t k = 0; k < palette_count; ++k) {
      const size_t p = after + k * entry;
      // Stored as blue, green, red; kept as red, green, blue.
      h.palette.push_back({b[p + 2], b[p + 1], b[p]});
    }
    after += palette_count * entry;
  } else if (h.bits != 16 && h.bits != 24 && h.bits != 32) {
    return fail(unsupported(format));
  }
  // An icon needs an alpha channel whatever its depth, because its mask is written there.
  h.alpha = icon ? true : (h.bits == 16 || h.bits == 32) && h.masks[3] != 0;
  h.pixels = icon || pixels == 0 ? after : pixels;
  // Rows that are not there are known before any memory is taken for them.
  if (h.compression != kRle8 && h.compression != kRle4) {
    // Rows are padded to 32 bits: 3 pixels of 24 bits are 72 bits, which take 12 bytes. Dividing
    // the remaining bytes by the stride avoids a product that could overflow.
    const size_t stride = ((static_cast<size_t>(h.bits) * h.width + 31) / 32) * 4;
    if (h.pixels > b.size() || (b.size() - h.pixels) / stride < h.height) {
      return fail(damaged(format));
    }
  }
  return h;
}

// A tiny run-length file can claim a huge picture, since read_dib_header cannot check its rows in
// advance. This figure lets a caller weigh the cost before decoding.
size_t dib_index_bytes(const DibHeader& h) {
  if (h.compression != kRle8 && h.compression != kRle4) return 0;
  return static_cast<size_t>(h.width) * h.height;
}

Result<void> read_dib_pixels(std::span<const uint8_t> b, const DibHeader& h, bool icon,
                             CodecFormat format, Picture& out) {
  const uint32_t channels = channel_count(out.layout());
  const size_t stride = ((static_cast<size_t>(h.bits) * h.width + 31) / 32) * 4;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  if (h.pixels > b.size()) return fail(damaged(format));
  std::span<const uint8_t> data = b.subspan(h.pixels);
  if (!rle && data.size() / stride < h.height) return fail(damaged(format));

  std::vector<uint8_t> indices;
  if (rle) {
    indices.assign(static_cast<size_t>(h.width) * h.height, 0);
    if (!unpack_rle(data, h, indices)) return fail(damaged(format));
  }
  const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]), alpha(h.masks[3]);
  const bool use_alpha_mask = h.bits == 32 && h.compression != kRgb ? h.masks[3] != 0 : false;
  bool any_alpha = false;
  for (uint32_t row = 0; row < h.height; ++row) {
    // Rows are stored from the bottom unless top_down is set, so with height 2 stored row 0 lands
    // in y = 1.
    const uint32_t y = h.top_down ? row : h.height - 1 - row;
    uint8_t* d = out.row(y).data();
    const uint8_t* s = rle ? nullptr : data.data() + stride * row;
    for (uint32_t x = 0; x < h.width; ++x, d += channels) {
      uint8_t r = 0, g = 0, bl = 0, a = 255;
      if (h.bits <= 8) {
        uint32_t index;
        if (rle) {
          index = indices[static_cast<size_t>(row) * h.width + x];
        } else {
          const size_t bit = static_cast<size_t>(x) * h.bits;
          const uint32_t byte = s[bit / 8];
          // The leftmost pixel sits in the highest bits. At 1 bit a pixel, byte 0xA0 and x = 2
          // give (0xA0 >> 5) & 1 = 1.
          index = (byte >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        }
        // An index past a short palette stays black rather than failing the picture.
        if (index < h.palette.size()) {
          r = h.palette[index][0];
          g = h.palette[index][1];
          bl = h.palette[index][2];
        }
      } else if (h.bits == 24) {
        bl = s[3 * x];
        g = s[3 * x + 1];
        r = s[3 * x + 2];
      } else {
        const uint32_t px = h.bits == 16 ? u16_at({s, stride}, 2 * x) : u32_at({s, stride}, 4 * x);
        r = red(px, 0);
        g = green(px, 0);
        bl = blue(px, 0);
        if (icon && h.bits == 32) {
          a = static_cast<uint8_t>(px >> 24);
        } else if (use_alpha_mask || h.bits == 16) {
          // A 16-bit picture without an alpha mask gets 255 here, the value for an absent channel.
          a = alpha(px, 255);
        }
      }
      // Remembers whether a 32-bit icon really uses its alpha byte; if all are zero, the mask
      // decides instead.
      any_alpha = any_alpha || a != 0;
      d[0] = r;
      d[1] = g;
      d[2] = bl;
      if (channels == 4) d[3] = a;
    }
  }
  if (!icon) return {};
  // The transparency mask: one bit a pixel, 1 for transparent, rows padded to 32 bits.
  if (h.bits == 32 && any_alpha) return {};
  const size_t mask_stride = ((static_cast<size_t>(h.width) + 31) / 32) * 4;
  const size_t mask_at = stride * h.height;
  if (mask_at > data.size() || (data.size() - mask_at) / mask_stride < h.height) {
    // Icons without a mask are opaque.
    for (uint32_t y = 0; y < h.height; ++y) {
      // Also overwrites the zeros of a 32-bit icon with unused alpha, which would otherwise be
      // invisible. The fixed step of 4 requires an rgba8 picture.
      uint8_t* d = out.row(y).data();
      for (uint32_t x = 0; x < h.width; ++x)
        d[4 * x + 3] = 255;
    }
    return {};
  }
  for (uint32_t row = 0; row < h.height; ++row) {
    const uint32_t y = h.top_down ? row : h.height - 1 - row;
    const uint8_t* m = data.data() + mask_at + mask_stride * row;
    uint8_t* d = out.row(y).data();
    for (uint32_t x = 0; x < h.width; ++x) {
      // Only alpha changes, so a transparent pixel keeps its colour. Mask byte 0x80 hides x = 0
      // and no other pixel.
      d[4 * x + 3] = (m[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return {};
}

}  // namespace tovik::picture_internal
