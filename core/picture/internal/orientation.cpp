/*
 * Turns or mirrors a picture by building a new one in output order. An orientation from 2 to 8
 * becomes a walk, a starting pixel and two signed steps through the source. One copying loop,
 * compiled once per pixel size, then follows that walk. Other values skip the walk and keep the
 * picture's arrangement.
 */
#include "core/picture/internal/orientation.hpp"

#include <cstddef>
#include <cstring>

namespace tovik {

namespace {

// The source pixel of output (x, y) is base + x·step_x + y·step_y, in pixels of the source.
struct Walk {
  ptrdiff_t base, step_x, step_y;
};

// `w` and `h` are the source's sizes, not the output's. For orientation 6 and a 3 × 2 source the
// walk is {3, -3, 1}: output (0, 0) reads pixel 3, (1, 0) reads pixel 0 and (0, 1) reads pixel 4.
Walk walk_for(uint8_t orientation, ptrdiff_t w, ptrdiff_t h) {
  switch (orientation) {
    case 2:
      return {w - 1, -1, w};
    case 3:
      return {(h - 1) * w + w - 1, -1, -w};
    case 4:
      return {(h - 1) * w, 1, -w};
    case 5:
      return {0, w, 1};
    case 6:
      return {(h - 1) * w, -w, 1};
    case 7:
      return {(h - 1) * w + w - 1, -w, -1};
    case 8:
      return {w - 1, w, -1};
    default:
      return {0, 1, w};
  }
}

template <size_t N>
void copy_walk(const uint8_t* src, uint8_t* dst, uint32_t out_w, uint32_t out_h, Walk walk) {
  for (uint32_t y = 0; y < out_h; ++y) {
    const uint8_t* s =
        src + (walk.base + static_cast<ptrdiff_t>(y) * walk.step_y) * static_cast<ptrdiff_t>(N);
    const ptrdiff_t step = walk.step_x * static_cast<ptrdiff_t>(N);
    for (uint32_t x = 0; x < out_w; ++x, s += step, dst += N)
      std::memcpy(dst, s, N);
  }
}

}  // namespace

Result<Picture> orient_picture(const Picture& picture, uint8_t orientation) {
  if (orientation < 2 || orientation > 8) return convert_layout(picture, picture.layout());
  const bool swap = orientation >= 5;
  const uint32_t out_w = swap ? picture.height() : picture.width();
  const uint32_t out_h = swap ? picture.width() : picture.height();
  Result<Picture> out = Picture::blank(out_w, out_h, picture.layout());
  // A failed or empty result leaves before the walk, whose base needs at least one row and one
  // column.
  if (!out || out->empty()) return out;
  const Walk walk = walk_for(orientation, picture.width(), picture.height());
  const uint8_t* src = picture.pixels().data();
  uint8_t* dst = out->pixels().data();
  switch (pixel_bytes(picture.layout())) {
    case 1:
      copy_walk<1>(src, dst, out_w, out_h, walk);
      break;
    case 2:
      copy_walk<2>(src, dst, out_w, out_h, walk);
      break;
    case 3:
      copy_walk<3>(src, dst, out_w, out_h, walk);
      break;
    case 4:
      copy_walk<4>(src, dst, out_w, out_h, walk);
      break;
    case 6:
      copy_walk<6>(src, dst, out_w, out_h, walk);
      break;
    case 8:
      copy_walk<8>(src, dst, out_w, out_h, walk);
      break;
    case 12:
      copy_walk<12>(src, dst, out_w, out_h, walk);
      break;
    default:
      copy_walk<16>(src, dst, out_w, out_h, walk);
      break;
  }
  return out;
}

Result<Picture> orient_picture(Picture&& picture, uint8_t orientation) {
  // Here the pixels change hands instead of being copied; a real turn can't work in place and
  // reads the source as const.
  if (orientation < 2 || orientation > 8) return std::move(picture);
  return orient_picture(static_cast<const Picture&>(picture), orientation);
}

}  // namespace tovik
