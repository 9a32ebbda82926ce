// Rgba: one colour as the picture tools take it, its channels named so that no call can mistake
// their order.
//
// Channels are 8-bit sRGB with straight (not premultiplied) alpha, the same bytes in the same
// order as one pixel of an rgba8 Picture. A plain value, safe to copy and share between threads.
#pragma once

#include <cstdint>

namespace tovik {

struct Rgba {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
  uint8_t a = 255;

  friend constexpr bool operator==(const Rgba&, const Rgba&) = default;
};

inline constexpr Rgba kWhite{255, 255, 255, 255};
inline constexpr Rgba kBlack{0, 0, 0, 255};
// Transparent black: every byte 0, as a new canvas starts.
inline constexpr Rgba kTransparent{0, 0, 0, 0};

}  // namespace tovik
