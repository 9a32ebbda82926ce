/*
 * Compares the fast filters with a slow reference that applies their definitions directly in
 * double precision. For the reference, a picture is unpacked into premultiplied samples, weights
 * are tabulated for each output column and row, and every output pixel is the sum over both axes,
 * compared within a small tolerance. Nearest-pixel scaling, regions, sharpening and compositing
 * are instead recomputed or compared value by value. The last tests watch cancellation and the
 * number of threads while resizes run on a shared executor.
 */
#include "core/picture/pixel_ops.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <latch>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/picture/testing/pictures.hpp"

namespace tovik {
namespace {

// Tests that promise to hold for each layout loop over this list, so a new layout is only covered
// once it is added here.
constexpr std::array<PixelLayout, 10> kAllLayouts = {
    PixelLayout::gray8,  PixelLayout::gray_alpha8,  PixelLayout::rgb8,  PixelLayout::rgba8,
    PixelLayout::gray16, PixelLayout::gray_alpha16, PixelLayout::rgb16, PixelLayout::rgba16,
    PixelLayout::rgb32f, PixelLayout::rgba32f,
};

// The divisor that turns a stored channel value into a fraction of 0…1.
double full_value(PixelLayout layout) {
  switch (channel_bytes(layout)) {
    case 1:
      return 255.0;
    case 2:
      return 65535.0;
    default:
      return 1.0;
  }
}

// Returns the stored value unscaled. Channels are interleaved: in rgba16, channel 1 of pixel 2
// starts at byte (2·4 + 1)·2 = 18 of its row. Coordinates are not checked.
double get(const Picture& p, uint32_t x, uint32_t y, uint32_t c) {
  const uint32_t bytes = channel_bytes(p.layout());
  const uint8_t* at =
      p.row(y).data() + (static_cast<size_t>(x) * channel_count(p.layout()) + c) * bytes;
  switch (bytes) {
    case 1:
      return *at;
    case 2:
      return load_u16(at);
    default:
      return load_f32(at);
  }
}

// Truncates for integer channels, so callers pass whole numbers within the channel's range;
// converting a value outside it would be undefined.
void set(Picture& p, uint32_t x, uint32_t y, uint32_t c, double v) {
  const uint32_t bytes = channel_bytes(p.layout());
  uint8_t* at = p.row(y).data() + (static_cast<size_t>(x) * channel_count(p.layout()) + c) * bytes;
  switch (bytes) {
    case 1:
      *at = static_cast<uint8_t>(v);
      break;
    case 2:
      store_u16(at, static_cast<uint16_t>(v));
      break;
    default:
      store_f32(at, static_cast<float>(v));
      break;
  }
}

// Random channel values; alpha kept away from 0 so that every colour is defined.
Picture noise(uint32_t w, uint32_t h, PixelLayout layout, uint32_t seed) {
  // Dereferenced unchecked, as test pictures are small and a size that cannot be had is not
  // expected here.
  Picture p = *Picture::blank(w, h, layout);
  // Seeded by the caller, so a failing pixel can be found again by running the same test.
  std::mt19937 random(seed);
  const double max = full_value(layout);
  const uint32_t channels = channel_count(layout);
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        const bool alpha = has_alpha(layout) && c + 1 == channels;
        // With 8 bits the lowest alpha is floor(0.1·255) = 25. Near 0, dividing by alpha would
        // magnify rounding errors beyond the tolerance.
        double v = std::uniform_real_distribution<double>(alpha ? 0.1 : 0.0, 1.0)(random) * max;
        // Makes the value whole before it is stored, so the truncation in set loses nothing.
        if (max > 1.0) v = std::floor(v);
        set(p, x, y, c, v);
      }
    }
  }
  return p;
}

// --- The reference: the filters' definitions evaluated directly in two dimensions, in double
// precision, with alpha premultiplied.

double sinc(double x) {
  // The limit at 0 is 1, where the formula itself would divide 0 by 0.
  return x == 0.0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
}

// Knows only triangle by name and treats anything else as Lanczos3, so nearest must not be passed
// in.
double filter(ResampleFilter f, double x) {
  x = std::fabs(x);
  if (f == ResampleFilter::triangle) return x < 1.0 ? 1.0 - x : 0.0;
  return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
}

// The distance at which filter becomes 0, before widening; it has to agree with the cut-offs
// there.
double support(ResampleFilter f) {
  return f == ResampleFilter::triangle ? 1.0 : 3.0;
}

// Weights of every input sample for output sample o, normalised over the ones inside the input.
std::vector<double> axis_weights(uint32_t in, uint32_t out, uint32_t o, ResampleFilter f) {
  const double scale = static_cast<double>(in) / out;
  // When shrinking, the filter is stretched to cover all source samples that merge; when enlarging
  // it keeps its natural width. From 61 to 20 samples the scale is 3.05, so Lanczos3 reaches
  // 3·3.05 = 9.15 samples to each side.
  const double widen = std::max(scale, 1.0);
  // Sample centres lie at half positions in both grids. For output 0 at a scale of 3.05 the centre
  // is 1.525, not 0.
  const double centre = (o + 0.5) * scale;
  std::vector<double> w(in);
  double sum = 0;
  for (uint32_t j = 0; j < in; ++j) {
    const double d = (j + 0.5 - centre) / widen;
    // Samples out of reach keep the weight 0 they were created with, so the vector always covers
    // the whole input and can be indexed by input position.
    if (std::fabs(d) < support(f)) w[j] = filter(f, d);
    sum += w[j];
  }
  // Near an edge part of the filter falls outside the input. Dividing by what remains makes the
  // weights sum to 1 again, so edges do not darken.
  for (double& v : w)
    v /= sum;
  return w;
}

std::vector<double> gaussian(double sigma) {
  // Cuts the curve at three sigmas: a sigma of 2 gives r = 6 and 13 weights, with the centre at
  // index r.
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> g;
  double sum = 0;
  for (int k = -r; k <= r; ++k) {
    g.push_back(std::exp(-k * k / (2 * sigma * sigma)));
    sum += g.back();
  }
  // Makes up for the tails cut off, which keeps a flat picture flat.
  for (double& v : g)
    v /= sum;
  return g;
}

// A picture's channels as doubles, colour premultiplied by alpha.
struct Samples {
  uint32_t width, height, channels;
  bool alpha;
  double max;
  // Row after row with channels interleaved; channel c of pixel (x, y) is at (y · width + x) ·
  // channels + c.
  std::vector<double> v;

  explicit Samples(const Picture& in)
      : width(in.width()),
        height(in.height()),
        channels(channel_count(in.layout())),
        alpha(in.has_alpha()),
        max(full_value(in.layout())) {
    for (uint32_t y = 0; y < height; ++y) {
      for (uint32_t x = 0; x < width; ++x) {
        const double a = alpha ? get(in, x, y, channels - 1) / max : 1.0;
        for (uint32_t c = 0; c < channels; ++c) {
          // Alpha itself must stay unmultiplied, as it is what the colours are divided by after
          // filtering.
          v.push_back(get(in, x, y, c) * (alpha && c + 1 == channels ? 1.0 : a));
        }
      }
    }
  }
};

// The output pixel from the weighted sum of input pixels with weights wx[i] · wy[j], then
// unpremultiplied and held to the channel's range.
std::vector<double> reference_pixel(const Samples& in, const std::vector<double>& wx,
                                    const std::vector<double>& wy) {
  std::vector<double> acc(in.channels, 0.0);
  // Finds the half-open range holding all nonzero weights, so that large pictures are not summed
  // over zeros. For {0, 0, 0.5, 0.5, 0} it gives 2 and 4. With all weights 0 the start lies past
  // the end and the loops do not run.
  auto nonzero = [](const std::vector<double>& w) {
    const auto first = std::find_if(w.begin(), w.end(), [](double v) { return v != 0.0; });
    const auto last = std::find_if(w.rbegin(), w.rend(), [](double v) { return v != 0.0; });
    return std::pair<uint32_t, uint32_t>(static_cast<uint32_t>(first - w.begin()),
                                         static_cast<uint32_t>(w.rend() - last));
  };
  const auto [x0, x1] = nonzero(wx);
  const auto [y0, y1] = nonzero(wy);
  for (uint32_t y = y0; y < y1; ++y) {
    for (uint32_t x = x0; x < x1; ++x) {
      const double w = wx[x] * wy[y];
      if (w == 0.0) continue;
      const double* px = &in.v[(static_cast<size_t>(y) * in.width + x) * in.channels];
      for (uint32_t c = 0; c < in.channels; ++c)
        acc[c] += w * px[c];
    }
  }
  const uint32_t last = in.channels - 1;
  if (in.alpha) {
    // Alpha is clamped before it divides the colours, because the negative lobes of Lanczos3 can
    // push it past either end of its range.
    const double a = std::clamp(acc[last], 0.0, in.max);
    // Undoes the premultiplication: a sum of 100 with alpha 127.5 of 255 gives 200. Where alpha is
    // 0 the colour is undefined and set to 0 instead of dividing by 0.
    for (uint32_t c = 0; c < last; ++c)
      acc[c] = a > 0 ? acc[c] * in.max / a : 0.0;
    acc[last] = a;
  }
  // Lanczos3 can also overshoot in the colours, and the filters hold their results to the range in
  // the same way.
  for (double& v : acc)
    v = std::clamp(v, 0.0, in.max);
  return acc;
}

// Per-output-sample weights along one axis.
template <class Weights>
std::vector<std::vector<double>> axis_table(uint32_t out, Weights&& weights_of) {
  // Weights depend on one coordinate only, so one list per output column and one per row serve all
  // pixels.
  std::vector<std::vector<double>> table;
  for (uint32_t o = 0; o < out; ++o)
    table.push_back(weights_of(o));
  return table;
}

// Every pixel of `got` within the tolerance of the reference: one step for integer channels
// (float arithmetic and rounding), 1e-4 for float channels.
template <class Reference>
void expect_near_reference(const Picture& got, Reference&& reference, const std::string& what) {
  // The reference is not rounded, so rounding alone accounts for up to half a step of the
  // difference.
  const double tolerance = channel_bytes(got.layout()) == 4 ? 1e-4 : 1.0;
  double worst = 0;
  for (uint32_t y = 0; y < got.height(); ++y) {
    for (uint32_t x = 0; x < got.width(); ++x) {
      const std::vector<double> want = reference(x, y);
      for (uint32_t c = 0; c < want.size(); ++c) {
        const double diff = std::fabs(get(got, x, y, c) - want[c]);
        worst = std::max(worst, diff);
        // Ends this function at the first bad pixel, which keeps the log short; the calling test
        // itself goes on.
        ASSERT_LE(diff, tolerance) << what << " at " << x << "," << y << " channel " << c;
      }
    }
  }
  EXPECT_LE(worst, tolerance) << what;
}

TEST(PixelOpsTest, ResamplingMatchesReferenceInEveryLayout) {
  // Input size, output size and filter. The 1 × 1 input has a single sample, which after
  // normalising carries all the weight in each output pixel.
  struct Row {
    uint32_t in_w, in_h, out_w, out_h;
    ResampleFilter filter;
  } rows[] = {
      {61, 37, 20, 12, ResampleFilter::lanczos3},   // shrink by about 3
      {61, 37, 150, 90, ResampleFilter::lanczos3},  // enlarge
      {61, 37, 30, 80, ResampleFilter::triangle},   // shrink one way, enlarge the other
      {5, 4, 17, 3, ResampleFilter::triangle},     {1, 1, 6, 5, ResampleFilter::lanczos3},
      {40, 30, 40, 30, ResampleFilter::lanczos3},  // same size still filters
  };
  for (const Row& row : rows) {
    for (PixelLayout layout : kAllLayouts) {
      // The seed depends on the sizes, so the rows of the table do not all see the same sequence
      // of values.
      const Picture in = noise(row.in_w, row.in_h, layout, row.in_w * 31 + row.out_w);
      const Samples samples(in);
      const auto wx = axis_table(
          row.out_w, [&](uint32_t x) { return axis_weights(row.in_w, row.out_w, x, row.filter); });
      const auto wy = axis_table(
          row.out_h, [&](uint32_t y) { return axis_weights(row.in_h, row.out_h, y, row.filter); });
      auto out = resample_picture(in, row.out_w, row.out_h, row.filter, testing::plain_context());
      ASSERT_TRUE(out.has_value());
      ASSERT_EQ(out->layout(), layout);
      // The size must be right before the comparison, because the reference indexes wx and wy by
      // the coordinates of the result and would read past them if it were larger.
      ASSERT_EQ(out->width(), row.out_w);
      ASSERT_EQ(out->height(), row.out_h);
      expect_near_reference(
          *out, [&](uint32_t x, uint32_t y) { return reference_pixel(samples, wx[x], wy[y]); },
          std::string(layout_name(layout)) + " " + std::to_string(row.out_w) + "x" +
              std::to_string(row.out_h));
    }
  }
}

// Wide and tall enough to be cut into several strips and bands that run on several threads.
TEST(PixelOpsTest, LargeResamplingMatchesReferenceAcrossStripsAndBands) {
  // Shrinks by 10 across and by 3 down, so each output pixel draws on a neighbourhood of about 60
  // × 18 samples.
  const Picture in = noise(2400, 90, PixelLayout::rgba8, 7);
  auto out = resample_picture(in, 240, 30, ResampleFilter::lanczos3, testing::plain_context());
  ASSERT_TRUE(out.has_value());
  const Samples samples(in);
  const auto wx = axis_table(
      240, [](uint32_t x) { return axis_weights(2400, 240, x, ResampleFilter::lanczos3); });
  const auto wy =
      axis_table(30, [](uint32_t y) { return axis_weights(90, 30, y, ResampleFilter::lanczos3); });
  expect_near_reference(
      *out, [&](uint32_t x, uint32_t y) { return reference_pixel(samples, wx[x], wy[y]); },
      "2400x90 to 240x30");
}

// Shrinking across by a large factor takes the columns-first road; it must agree too.
TEST(PixelOpsTest, LargeShrinkMatchesReference) {
  // Here 500 source columns fall on each output column and 100 source rows on each output row,
  // which takes the estimated row window past its 8 MiB limit.
  const Picture in = noise(3000, 200, PixelLayout::rgba8, 12);
  auto out = resample_picture(in, 6, 2, ResampleFilter::lanczos3, testing::plain_context());
  ASSERT_TRUE(out.has_value());
  const Samples samples(in);
  const auto wx =
      axis_table(6, [](uint32_t x) { return axis_weights(3000, 6, x, ResampleFilter::lanczos3); });
  const auto wy =
      axis_table(2, [](uint32_t y) { return axis_weights(200, 2, y, ResampleFilter::lanczos3); });
  expect_near_reference(
      *out, [&](uint32_t x, uint32_t y) { return reference_pixel(samples, wx[x], wy[y]); },
      "3000x200 to 6x2");
}

TEST(PixelOpsTest, RegionIsTheSameAsTheWholeResampling) {
  struct Row {
    uint32_t in_w, in_h;
    PictureSize scaled;
    uint32_t x, y;
    // want is the region after cutting: 30 scaled rows from row 7 leave 23, and 45 scaled columns
    // from column 40 leave 5.
    PictureSize region, want;
  } rows[] = {
      {50, 40, {70, 30}, 11, 7, {40, 30}, {40, 23}},  // enlarging across; cut at the bottom
      {90, 40, {45, 60}, 5, 20, {30, 30}, {30, 30}},  // shrinking across
      {90, 40, {45, 60}, 40, 0, {30, 30}, {5, 30}},   // cut at the right
  };
  for (const Row& row : rows) {
    for (ResampleFilter filter : {ResampleFilter::lanczos3, ResampleFilter::nearest}) {
      const Picture in = noise(row.in_w, row.in_h, PixelLayout::rgb16, 3);
      const Picture whole = *resample_picture(in, row.scaled.width, row.scaled.height, filter,
                                              testing::plain_context());
      auto part = resample_picture_region(in, row.scaled, row.x, row.y, row.region, filter,
                                          testing::plain_context());
      ASSERT_TRUE(part.has_value());
      ASSERT_EQ(part->width(), row.want.width);
      // Checked first so that the loops over want stay inside the part.
      ASSERT_EQ(part->height(), row.want.height);
      for (uint32_t y = 0; y < row.want.height; ++y) {
        for (uint32_t x = 0; x < row.want.width; ++x) {
          for (uint32_t c = 0; c < 3; ++c) {
            // Exact equality, with no tolerance: a region has to be computed with the very weights
            // of the whole, not with those of a smaller scaling. The offset maps the part's
            // coordinates to the whole's.
            ASSERT_EQ(get(*part, x, y, c), get(whole, x + row.x, y + row.y, c))
                << row.in_w << " to " << row.scaled.width << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// Shrinking a lot keeps only a narrow window of rows (3000 full rows here otherwise).
TEST(PixelOpsTest, ShrinkingALotStaysSmall) {
  // The input holds 60,000,000 bytes. As floats, all its rows together would take four times that.
  Picture in = *Picture::blank(20000, 3000, PixelLayout::gray8);
  std::fill(in.pixels().begin(), in.pixels().end(), uint8_t{77});
  auto out = resample_picture(in, 2, 1, ResampleFilter::lanczos3, testing::plain_context());
  ASSERT_TRUE(out.has_value());
  // Normalised weights leave a flat picture flat, so the value comes back exactly despite
  // thousands of terms in the sum.
  EXPECT_EQ(get(*out, 0, 0, 0), 77);
  EXPECT_EQ(get(*out, 1, 0, 0), 77);
}

TEST(PixelOpsTest, NearestTakesThePixelUnderEachCentre) {
  for (PixelLayout layout : kAllLayouts) {
    const Picture in = noise(7, 5, layout, 11);
    // Enlarges by whole factors, shrinks by uneven ones, and keeps the size, where each pixel must
    // map to itself.
    for (auto [w, h] : {std::pair{21u, 10u}, std::pair{3u, 2u}, std::pair{7u, 5u}}) {
      auto out = resample_picture(in, w, h, ResampleFilter::nearest, testing::plain_context());
      ASSERT_TRUE(out.has_value());
      ASSERT_EQ(out->layout(), layout);
      for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
          // From 7 columns to 3, output 2 has its centre at 2.5·7 / 3 = 5.83 and takes column 5.
          // Without the half it would take column 4.
          const auto sx = static_cast<uint32_t>((x + 0.5) * 7 / w);
          const auto sy = static_cast<uint32_t>((y + 0.5) * 5 / h);
          for (uint32_t c = 0; c < channel_count(layout); ++c) {
            ASSERT_EQ(get(*out, x, y, c), get(in, sx, sy, c)) << layout_name(layout);
          }
        }
      }
    }
  }
}

// A transparent area whose pixels hold some colour must not tint its visible neighbours. (The
// filters without negative lobes show it exactly; Lanczos3 adds its own ringing at the edge.)
TEST(PixelOpsTest, TransparentColourDoesNotBleed) {
  // The left half is opaque and reddish, the right half fully transparent but bright green.
  // Averaging without alpha would lift green at the border from 30 to about (30 + 255) / 2 = 142.
  Picture in = *Picture::blank(20, 4, PixelLayout::rgba8);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 20; ++x) {
      const bool visible = x < 10;
      set(in, x, y, 0, visible ? 200 : 0);
      set(in, x, y, 1, visible ? 30 : 255);
      set(in, x, y, 2, visible ? 40 : 0);
      set(in, x, y, 3, visible ? 255 : 0);
    }
  }
  const Picture shrunk =
      *resample_picture(in, 7, 3, ResampleFilter::triangle, testing::plain_context());
  const Picture blurred = *gaussian_blur(in, 2.0f, testing::plain_context());
  // Holds pointers because a braced list of pictures would copy them.
  for (const Picture* out : {&shrunk, &blurred}) {
    for (uint32_t x = 0; x < out->width(); ++x) {
      // Where nothing visible contributes, the colour means nothing and is not compared.
      if (get(*out, x, 1, 3) == 0) continue;
      // All rows of the input are alike, so looking at row 1 alone is enough.
      EXPECT_NEAR(get(*out, x, 1, 0), 200, 1) << out->width() << " " << x;
      EXPECT_NEAR(get(*out, x, 1, 1), 30, 1) << out->width() << " " << x;
      EXPECT_NEAR(get(*out, x, 1, 2), 40, 1) << out->width() << " " << x;
    }
  }
}

// The Gaussian along an axis of n samples for output sample i: samples beyond an edge repeat it,
// so their weight goes to the edge sample.
std::vector<double> blur_weights(uint32_t n, uint32_t i, double sigma) {
  const std::vector<double> g = gaussian(sigma);
  const int r = static_cast<int>(g.size() / 2);
  std::vector<double> w(n);
  for (int k = -r; k <= r; ++k) {
    // Several kernel positions can land on one edge sample, so weights are added, not assigned. At
    // i = 0 with r = 6, the seven positions −6 to 0 all go to sample 0. Nothing is lost, so the
    // sum stays 1 without normalising again.
    w[std::clamp<int>(static_cast<int>(i) + k, 0, static_cast<int>(n) - 1)] += g[k + r];
  }
  return w;
}

// Unlike resampling, one sigma serves both axes and the output has the input's size, so the tables
// are built from the input's width and height.
void expect_blur_near_reference(const Picture& in, float sigma) {
  auto out = gaussian_blur(in, sigma, testing::plain_context());
  ASSERT_TRUE(out.has_value());
  ASSERT_EQ(out->layout(), in.layout());
  const Samples samples(in);
  const auto wx =
      axis_table(in.width(), [&](uint32_t x) { return blur_weights(in.width(), x, sigma); });
  const auto wy =
      axis_table(in.height(), [&](uint32_t y) { return blur_weights(in.height(), y, sigma); });
  expect_near_reference(
      *out, [&](uint32_t x, uint32_t y) { return reference_pixel(samples, wx[x], wy[y]); },
      std::string(layout_name(in.layout())) + " " + std::to_string(in.width()) + "x" +
          std::to_string(in.height()) + " sigma " + std::to_string(sigma));
}

TEST(PixelOpsTest, BlurMatchesReferenceInEveryLayout) {
  struct Row {
    // For 9 × 5 with a sigma of 3 the kernel spans 19 samples, so it passes both edges at once. A
    // height of 1 makes every vertical sample repeat the same row.
    uint32_t w, h;
    float sigma;
  } rows[] = {
      {37, 23, 2.0f},
      {9, 5, 3.0f},  // the kernel is wider than the picture
      {30, 1, 0.7f},
      {70, 9, 10.0f},  // rows of several full vector blocks and a remainder
  };
  for (const Row& row : rows) {
    for (PixelLayout layout : kAllLayouts) {
      expect_blur_near_reference(noise(row.w, row.h, layout, row.w + row.h), row.sigma);
    }
  }
}

// Enough work for several threads, and wide enough for several strips.
TEST(PixelOpsTest, LargeBlurMatchesReference) {
  // A sigma of 3 reaches 9 rows up and down, so in 24 rows most bands need source rows that lie
  // outside them.
  expect_blur_near_reference(noise(2400, 24, PixelLayout::rgba16, 8), 3.0f);
}

TEST(PixelOpsTest, BlurOfNoSigmaIsACopy) {
  const Picture in = noise(5, 5, PixelLayout::rgb8, 1);
  // NaN is included because a test written as sigma <= 0 would let it through to the filter.
  for (float sigma : {0.0f, -1.0f, std::nanf("")}) {
    EXPECT_EQ(*gaussian_blur(in, sigma, testing::plain_context()), in) << sigma;
  }
}

TEST(PixelOpsTest, UnsharpMaskAddsDifferencesAboveThreshold) {
  for (PixelLayout layout : kAllLayouts) {
    const Picture in = noise(24, 16, layout, 5);
    // Blurred with the same sigma through the public function, so its values carry the same
    // rounding as those unsharp_mask subtracts. That is what allows an exact comparison for
    // integer channels.
    const Picture blurred = *gaussian_blur(in, 1.5f, testing::plain_context());
    auto out = unsharp_mask(in, 1.5f, 2, testing::plain_context());
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->layout(), layout);
    const double max = full_value(layout);
    // For 8 bits the limit is exactly 2, so a difference of 2 must leave the value alone and 3
    // must not.
    const double limit = 2 * max / 255;
    const uint32_t channels = channel_count(layout);
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 24; ++x) {
        for (uint32_t c = 0; c < channels; ++c) {
          const double v = get(in, x, y, c);
          const double diff = v - get(blurred, x, y, c);
          const bool alpha = has_alpha(layout) && c + 1 == channels;
          double want = v;
          // Alpha is expected back unchanged whatever its difference; colours move away from the
          // blurred value and stop at the ends of the range.
          if (!alpha && std::fabs(diff) > limit) want = std::clamp(v + diff, 0.0, max);
          if (max > 1.0) want = std::round(want);
          // Integer results must match exactly. Floats get a small margin, since the filter works
          // in single precision and this in double.
          ASSERT_NEAR(get(*out, x, y, c), want, max > 1.0 ? 0.0 : 1e-6)
              << layout_name(layout) << " " << x << "," << y << "," << c;
        }
      }
    }
  }
}

TEST(PixelOpsTest, OverlayComposesOver) {
  // rgba8 over rgba8: a = at + ac·(1 − at), c = (ct·at + cc·ac·(1 − at)) / a.
  struct Row {
    // In order: opaque top, transparent top, half white over opaque black (255·128 / 255 = 128,
    // alpha stays 255), half red over nothing, and half over half. Over a transparent canvas a
    // equals at, so the red stays 255 and is not darkened by the hidden black.
    std::array<uint8_t, 4> canvas, top, want;
  } rows[] = {
      {{10, 20, 30, 255}, {200, 100, 0, 255}, {200, 100, 0, 255}},
      {{10, 20, 30, 255}, {200, 100, 0, 0}, {10, 20, 30, 255}},
      {{0, 0, 0, 255}, {255, 255, 255, 128}, {128, 128, 128, 255}},
      {{0, 0, 0, 0}, {255, 0, 0, 128}, {255, 0, 0, 128}},
      {{0, 0, 255, 128}, {255, 0, 0, 128}, {170, 0, 85, 192}},
  };
  for (const Row& row : rows) {
    Picture canvas =
        *Picture::from_pixels(1, 1, PixelLayout::rgba8, {row.canvas.begin(), row.canvas.end()});
    const Picture top =
        *Picture::from_pixels(1, 1, PixelLayout::rgba8, {row.top.begin(), row.top.end()});
    ASSERT_TRUE(overlay_picture(canvas, top, 0, 0, testing::plain_context()).has_value());
    const std::vector<uint8_t> want(row.want.begin(), row.want.end());
    EXPECT_EQ(std::vector<uint8_t>(canvas.pixels().begin(), canvas.pixels().end()), want)
        << int(row.top[3]) << " over " << int(row.canvas[3]);
  }
}

TEST(PixelOpsTest, OverlayClipsAndKeepsTheCanvasLayout) {
  for (PixelLayout layout : kAllLayouts) {
    Picture canvas = noise(6, 5, layout, 2);
    // The overlay works in place, so the canvas has to be copied first to know what it held.
    const Picture before = canvas;
    const Picture top = noise(4, 3, PixelLayout::rgba8, 9);
    ASSERT_TRUE(overlay_picture(canvas, top, -2, 3, testing::plain_context()).has_value());
    ASSERT_EQ(canvas.layout(), layout);
    const double max = full_value(layout);
    for (uint32_t y = 0; y < 5; ++y) {
      for (uint32_t x = 0; x < 6; ++x) {
        // The top spans columns −2 to 1 and rows 3 to 5, of which the canvas has columns 0 and 1
        // and rows 3 and 4. Canvas pixel (x, y) therefore lies under top pixel (x + 2, y − 3).
        const bool covered = x < 2 && y >= 3;
        if (!covered) {
          for (uint32_t c = 0; c < channel_count(layout); ++c) {
            // Pixels outside the overlap must be untouched, hence equality and not a tolerance.
            ASSERT_EQ(get(canvas, x, y, c), get(before, x, y, c)) << layout_name(layout);
          }
          continue;
        }
        // The gray or red channel, composed in double from the 8-bit top.
        const double at = get(top, x + 2, y - 3, 3) / 255.0;
        // A canvas without alpha counts as opaque, which makes a equal to 1 below.
        const double ac =
            has_alpha(layout) ? get(before, x, y, channel_count(layout) - 1) / max : 1.0;
        const double a = at + ac * (1 - at);
        double top_c = get(top, x + 2, y - 3, 0) / 255.0;
        if (is_gray(layout)) {
          top_c = 0.2126 * get(top, x + 2, y - 3, 0) / 255.0 +
                  0.7152 * get(top, x + 2, y - 3, 1) / 255.0 +
                  0.0722 * get(top, x + 2, y - 3, 2) / 255.0;
          // On integer canvases the top is rounded to the channel type when it is converted,
          // before blending, so the expected value takes that rounding too.
          top_c = channel_bytes(layout) == 4 ? top_c : std::round(top_c * max) / max;
        }
        const double want = (top_c * at + get(before, x, y, 0) / max * ac * (1 - at)) / a * max;
        // Allows for rounding in the conversion and again in the blend: 2 steps for 8-bit
        // channels, 258 for 16-bit ones, where a step of the 8-bit top is worth 257.
        EXPECT_NEAR(get(canvas, x, y, 0), want, max > 1 ? max / 255.0 + 1 : 0.005)
            << layout_name(layout) << " " << x << "," << y;
      }
    }
  }
}

TEST(PixelOpsTest, FitInside) {
  struct Row {
    // For 300 × 10 in 256 × 256 the ratio is 256 / 300 = 0.853, and the height 8.53 rounds to 9.
    // For 1 × 5000 in 100 × 100 the width comes to 0.02 and is raised to 1.
    uint32_t w, h, box_w, box_h;
    PictureSize want;
  } rows[] = {
      {4000, 3000, 800, 800, {800, 600}},
      {300, 10, 256, 256, {256, 9}},
      {10, 300, 256, 256, {9, 256}},
      {20, 10, 100, 100, {100, 50}},  // small pictures are enlarged
      {1, 5000, 100, 100, {1, 100}},  // never below one pixel
      {0, 10, 30, 40, {30, 40}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(fit_inside(row.w, row.h, row.box_w, row.box_h), row.want)
        << row.w << "x" << row.h << " in " << row.box_w << "x" << row.box_h;
  }
}

TEST(PixelOpsTest, EmptySizes) {
  const Picture in = noise(4, 4, PixelLayout::rgb8, 1);
  // One side of 0 is enough to make the result empty, and that counts as success.
  auto zero = resample_picture(in, 0, 5, ResampleFilter::lanczos3, testing::plain_context());
  ASSERT_TRUE(zero.has_value());
  EXPECT_TRUE(zero->empty());
  auto from_empty =
      resample_picture(Picture(), 3, 2, ResampleFilter::triangle, testing::plain_context());
  ASSERT_TRUE(from_empty.has_value());
  // An empty source still gives a picture of the size asked for, so callers can rely on the
  // dimensions.
  EXPECT_EQ(from_empty->width(), 3u);
}

TEST(PixelOpsTest, EveryOperationStopsWhenCancelled) {
  std::stop_source stop;
  // The token has fired before any operation begins, so each must fail even though the work is
  // small enough to finish at once.
  stop.request_stop();
  const TaskContext cancelled(nullptr, stop.get_token(), nullptr);
  const Picture in = noise(64, 48, PixelLayout::rgba8, 3);
  Picture canvas = noise(64, 48, PixelLayout::rgb8, 4);
  // Only the error matters here.
  auto outcome = [](const auto& result) -> Result<void> {
    // Reduces pictures and plain outcomes to one type, so that all operations fit in a single
    // table.
    if (result) return {};
    return fail(result.error());
  };
  // The operations run while this table is being filled; the loop below only inspects what they
  // returned.
  struct {
    const char* name;
    Result<void> result;
  } cases[] = {
      {"resample lanczos3",
       outcome(resample_picture(in, 30, 20, ResampleFilter::lanczos3, cancelled))},
      {"resample nearest",
       outcome(resample_picture(in, 30, 20, ResampleFilter::nearest, cancelled))},
      {"region", outcome(resample_picture_region(in, {128, 96}, 10, 10, {20, 20},
                                                 ResampleFilter::triangle, cancelled))},
      {"blur", outcome(gaussian_blur(in, 2.0f, cancelled))},
      {"unsharp", outcome(unsharp_mask(in, 2.0f, 2, cancelled))},
      {"overlay", outcome(overlay_picture(canvas, in, 3, 3, cancelled))},
  };
  for (const auto& c : cases) {
    // error() may only be read from a failed result, so success has to end the test first.
    ASSERT_FALSE(c.result.has_value()) << c.name;
    EXPECT_TRUE(c.result.error().is_cancelled()) << c.name;
  }
}

// A long resize cancelled while it runs ends within one band (or strip) per thread.
TEST(PixelOpsConcurrencyTest, CancelledLargeResizeStopsWithinABand) {
  auto executor = std::make_shared<Executor>(3);
  std::stop_source stop;
  const TaskContext context(nullptr, stop.get_token(), nullptr, executor);
  const Picture big = *Picture::blank(6000, 4000, PixelLayout::rgb8);  // 24 megapixels
  uint64_t started_at_cancel = 0;
  std::jthread canceller([&] {
    // Waits until a job has started, so the stop arrives in the middle of the resize and not
    // before it.
    while (executor->jobs_started() == 0)
      std::this_thread::yield();
    stop.request_stop();
    // Read after the request, so jobs that started up to that moment are not counted against the
    // limit below.
    started_at_cancel = executor->jobs_started();
  });
  auto resized = resample_picture(big, 3000, 2000, ResampleFilter::lanczos3, context);
  // The join makes the plain variable started_at_cancel readable here; before it, the other thread
  // might still be writing.
  canceller.join();
  ASSERT_FALSE(resized.has_value());
  EXPECT_TRUE(resized.error().is_cancelled());
  // Only the bands that had already passed their test of the token may still have started.
  EXPECT_LE(executor->jobs_started() - started_at_cancel, executor->concurrency());
  // Bounds the total as well: a resize that ignored the token would go on starting jobs until all
  // 24 megapixels were done.
  EXPECT_LE(executor->jobs_started(), 2 * executor->concurrency());
}

// The threads of the process, as the system lists them.
size_t thread_count() {
  // Linux lists one directory entry for each thread of the process, including threads that the
  // test did not start itself.
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
    ++n;
  return n;
}

// Eight jobs resizing at once share the executor's workers: no resize starts threads of its own.
TEST(PixelOpsConcurrencyTest, EightResizesShareOnePool) {
  auto executor = std::make_shared<Executor>(3);
  const TaskContext context(nullptr, {}, nullptr, executor);
  const Picture in = noise(1200, 800, PixelLayout::rgba8, 9);
  // Made on an executor of its own, so the shared one is not used yet. The result must not depend
  // on how the work is divided among threads.
  const Picture expected =
      *resample_picture(in, 500, 333, ResampleFilter::lanczos3,
                        TaskContext(nullptr, {}, nullptr, std::make_shared<Executor>(0)));
  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  std::jthread watcher([&] {
    while (!done.load()) {
      // A separate load and store is enough because only the watcher writes most.
      most.store(std::max(most.load(), thread_count()));
      std::this_thread::yield();
    }
  });
  // The workers start with the first call that has work for them.
  ASSERT_TRUE(executor->run(4, 4, {}, [](size_t) {}).has_value());
  // Taken after the workers exist; counted earlier, they would look like threads started by the
  // resizes.
  const size_t before = thread_count();  // this thread, the watcher and the three workers
  constexpr int kJobs = 8;
  // Holds every job until all eight have arrived, so the resizes really overlap.
  std::latch ready(kJobs);
  // Sized in advance: each thread writes only its own element and the vector never reallocates
  // under them.
  std::vector<Result<Picture>> results(kJobs);
  {
    // Leaving this scope joins the jobs, so all results are written before they are read below.
    std::vector<std::jthread> jobs;
    for (int j = 0; j < kJobs; ++j) {
      // j is captured by value because the loop changes it while the thread runs.
      jobs.emplace_back([&, j] {
        ready.arrive_and_wait();
        results[j] = resample_picture(in, 500, 333, ResampleFilter::lanczos3, context);
      });
    }
  }
  // The watcher loops until it sees this flag, so it must be set before the join, or the join
  // would never return.
  done.store(true);
  watcher.join();
  // The eight job threads are the only ones allowed on top; a resize with workers of its own would
  // exceed this.
  EXPECT_LE(most.load(), before + kJobs);
  // Makes sure that the pool was really used, since resizes that ran wholly on their own threads
  // would also meet the limit above.
  EXPECT_GT(executor->jobs_started(), uint64_t{kJobs});
  for (const auto& r : results) {
    ASSERT_TRUE(r.has_value());
    // Exact equality shows that bands from different resizes did not disturb each other on the
    // shared workers.
    EXPECT_EQ(*r, expected);
  }
}

}  // namespace
}  // namespace tovik
