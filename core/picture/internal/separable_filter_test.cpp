#include "core/picture/internal/separable_filter.hpp"

#include <cstring>
#include <functional>
#include <random>
#include <span>

#include <gtest/gtest.h>

#include "core/picture/pixel_ops.hpp"

namespace tovik::picture_internal {
namespace {

// Noise in every channel (floats in [0, 1]): a sum that takes a wrong row, column or weight in
// one path shows at once.
Picture noise(uint32_t w, uint32_t h, PixelLayout layout, uint32_t seed) {
  Picture p = *Picture::blank(w, h, layout);
  std::mt19937 random(seed);
  std::span<uint8_t> bytes = p.pixels();
  if (channel_bytes(layout) == 4) {
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
      const float v = unit(random);
      std::memcpy(bytes.data() + i, &v, 4);
    }
  } else {
    for (uint8_t& b : bytes)
      b = static_cast<uint8_t>(random());
  }
  return p;
}

class LanesChosen {
 public:
  explicit LanesChosen(SumLanes lanes) { choose_sum_lanes(lanes); }
  ~LanesChosen() { choose_sum_lanes(SumLanes::widest); }
};

// Every vector width the processor has sums in the same order, so each gives the very bytes the
// four-lane path of every other processor gives: blurs and resamplings over strips, groups of
// rows and the ends of rows that fill no whole vector.
TEST(SeparableFilter, EveryVectorWidthGivesTheSamePicture) {
  const TaskContext context = standalone_context({});
  struct {
    const char* what;
    Picture in;
    std::function<Result<Picture>(const Picture&)> op;
  } cases[] = {
      {"blur sigma 10, rgb8", noise(1700, 90, PixelLayout::rgb8, 1),
       [&](const Picture& p) { return gaussian_blur(p, 10.0f, context); }},
      {"blur sigma 2, rgba16", noise(77, 40, PixelLayout::rgba16, 2),
       [&](const Picture& p) { return gaussian_blur(p, 2.0f, context); }},
      {"enlarge, rgba32f", noise(50, 30, PixelLayout::rgba32f, 3),
       [&](const Picture& p) {
         return resample_picture(p, 173, 91, ResampleFilter::lanczos3, context);
       }},
      {"shrink, gray_alpha8", noise(400, 300, PixelLayout::gray_alpha8, 4),
       [&](const Picture& p) {
         return resample_picture(p, 61, 47, ResampleFilter::lanczos3, context);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result<Picture> four = [&] {
      LanesChosen chosen(SumLanes::four);
      return c.op(c.in);
    }();
    Result<Picture> eight = [&] {
      LanesChosen chosen(SumLanes::eight);
      return c.op(c.in);
    }();
    Result<Picture> widest = c.op(c.in);
    ASSERT_TRUE(four && eight && widest);
    EXPECT_TRUE(*four == *widest);
    EXPECT_TRUE(*eight == *widest);
  }
}

}  // namespace
}  // namespace tovik::picture_internal
