/*
 * Runs tuning, resizing and turning on small pictures built in memory and checks the bytes, sizes,
 * layouts and errors that come back. Tables hold results that can be worked out by hand from the
 * formulas. Other tests compare two routes to one result: sharpening with and without the colour
 * pass, and the orientation lookup against turned_by_steps, which moves pixels one at a time. The
 * tests share no state, and input pictures are dereferenced without a check, so their sizes and
 * byte counts have to suit their layout.
 */
#include "core/picture/adjustments.hpp"

#include <array>
#include <vector>

#include <gtest/gtest.h>

#include "core/picture/testing/pictures.hpp"

namespace tovik {
namespace {

// The bytes are one pixel's channels in layout order: 3 of them for rgb8, 4 for rgba8.
Picture one_pixel(PixelLayout layout, std::vector<uint8_t> bytes) {
  return *Picture::from_pixels(1, 1, layout, std::move(bytes));
}

// Copies the bytes out, so the vector stays valid even when p is a temporary, such as a
// dereferenced result.
std::vector<uint8_t> bytes_of(const Picture& p) {
  return {p.pixels().begin(), p.pixels().end()};
}

// Red turns gray as 0.2126 × 255 = 54.2. Warmth 1 moves red up and blue down by 0.12 × 255 = 30.6,
// so 128 gives 158.6 and 97.4. With contrast 1, 153 is 0.6 and becomes 0.1 × 2.5 + 0.5 = 0.75, or
// 191. The order row starts at 0.2: brightness first gives (0.4 − 0.5) × 2.5 + 0.5 = 0.25, or 64,
// while contrast first would end at −0.05 and be held to 0.
TEST(TunePictureTest, Examples) {
  struct Row {
    const char* what;
    Tune tune;
    std::array<uint8_t, 3> in, want;
  } rows[] = {
      {"nothing", {}, {17, 128, 250}, {17, 128, 250}},
      {"grayscale", {.grayscale = true}, {255, 0, 0}, {54, 54, 54}},
      {"saturation -1 is grayscale", {.saturation = -1}, {255, 0, 0}, {54, 54, 54}},
      {"warmth 1", {.warmth = 1}, {128, 128, 128}, {159, 128, 97}},
      {"contrast 1 is a factor 2.5", {.contrast = 1}, {153, 102, 128}, {191, 64, 129}},
      {"contrast -1 is a factor 0.1", {.contrast = -1}, {153, 0, 255}, {130, 115, 140}},
      {"brightness before contrast", {.brightness = 0.4f, .contrast = 1}, {51, 0, 0}, {64, 0, 0}},
      {"held to the range", {.brightness = 0.4f}, {230, 0, 10}, {255, 51, 61}},
  };
  for (const Row& row : rows) {
    const Picture in = one_pixel(PixelLayout::rgb8, {row.in.begin(), row.in.end()});
    auto out = tune_picture(in, row.tune, testing::plain_context());
    ASSERT_TRUE(out.has_value()) << row.what;
    EXPECT_EQ(out->layout(), PixelLayout::rgb8) << row.what;
    EXPECT_EQ(bytes_of(*out), std::vector<uint8_t>(row.want.begin(), row.want.end())) << row.what;
  }
}

// Alpha runs against the colour, so the last pixel has colour 255 under alpha 0. A route that
// multiplied colour by alpha and back would lose it.
TEST(TunePictureTest, NothingKeepsEveryValue) {
  std::vector<uint8_t> all(256 * 4);
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 4; ++c)
      all[v * 4 + c] = static_cast<uint8_t>(c == 3 ? 255 - v : v);
  }
  const Picture in = *Picture::from_pixels(256, 1, PixelLayout::rgba8, all);
  auto out = tune_picture(in, {}, testing::plain_context());
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, in);
}

// Contrast and sharpening are both on, so each row takes the whole route: to rgba8, colour pass,
// mask, then the last conversion. Gray input therefore comes back with three colour channels, and
// 16-bit and float input with 8-bit ones.
TEST(TunePictureTest, ResultLayoutFollowsAlpha) {
  struct Row {
    PixelLayout in, want;
  } rows[] = {
      {PixelLayout::gray8, PixelLayout::rgb8},  {PixelLayout::gray_alpha8, PixelLayout::rgba8},
      {PixelLayout::rgb8, PixelLayout::rgb8},   {PixelLayout::rgba8, PixelLayout::rgba8},
      {PixelLayout::gray16, PixelLayout::rgb8}, {PixelLayout::rgba16, PixelLayout::rgba8},
      {PixelLayout::rgb32f, PixelLayout::rgb8}, {PixelLayout::rgba32f, PixelLayout::rgba8},
  };
  for (const Row& row : rows) {
    const Picture in = *Picture::blank(3, 2, row.in);
    auto out = tune_picture(in, {.contrast = 0.5f, .sharpen = 0.5f}, testing::plain_context());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->layout(), row.want) << layout_name(row.in);
    EXPECT_EQ(out->width(), 3u);
  }
}

TEST(TunePictureTest, AlphaIsNotChanged) {
  const Picture in = one_pixel(PixelLayout::rgba8, {255, 0, 0, 77});
  EXPECT_EQ(bytes_of(*tune_picture(in, {.brightness = -0.5f, .grayscale = true},
                                   testing::plain_context())),
            (std::vector<uint8_t>{0, 0, 0, 77}));
}

// Sharpen 1 means a sigma of 2.5, so the outermost columns lie more than seven sigmas from the
// edge between columns 19 and 20. The overshoot goes below 50 on the dark side and above 200 on
// the bright side.
TEST(TunePictureTest, SharpenSteepensEdges) {
  // A dark left half and a bright right half.
  Picture in = *Picture::blank(40, 8, PixelLayout::rgb8);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 40; ++x) {
      for (int c = 0; c < 3; ++c)
        in.row(y)[x * 3 + c] = x < 20 ? 50 : 200;
    }
  }
  const Picture out = *tune_picture(in, {.sharpen = 1}, testing::plain_context());
  // Reads the red byte in a middle row; three bytes per pixel holds because rgb8 input gives an
  // rgb8 result.
  const auto at = [&](uint32_t x) { return out.row(4)[x * 3]; };
  EXPECT_LT(at(19), 50);
  EXPECT_GT(at(20), 200);
  EXPECT_EQ(at(0), 50);  // far from the edge nothing differs from its blur
  EXPECT_EQ(at(39), 200);
}

// Sharpening alone, or nothing at all, leaves out the colour pass and works on fewer copies of
// the picture. A brightness far too small to move any 8-bit value still takes the colour pass,
// which gives what every setting gave before that shortcut: both must agree pixel for pixel.
TEST(TunePictureTest, SharpeningAloneGivesWhatTheColourPassRouteGives) {
  const PixelLayout layouts[] = {PixelLayout::gray8,  PixelLayout::gray_alpha8, PixelLayout::rgb8,
                                 PixelLayout::rgba8,  PixelLayout::rgb16,       PixelLayout::rgba16,
                                 PixelLayout::rgb32f, PixelLayout::rgba32f};
  for (const PixelLayout layout : layouts) {
    Picture in = *Picture::blank(37, 23, layout);
    // A fixed seed makes the same bytes on every run. Bits 23 to 30 are taken because the low bits
    // of a generator modulo 2^32 repeat after short periods.
    uint32_t state = 12345;
    for (uint8_t& byte : in.pixels()) {
      state = state * 1103515245u + 12345u;
      byte = static_cast<uint8_t>(state >> 23);
    }
    // Random bytes read as floats could be infinite, huge or not a number, so they are replaced by
    // ordinary values: offset 0 gives 0, offset 4 gives 676 / 999.
    if (channel_bytes(layout) == 4) {
      // Float channels between 0 and 1.
      for (size_t i = 0; i + 4 <= in.pixels().size(); i += 4)
        store_f32(in.pixels().data() + i, static_cast<float>((i * 7919) % 1000) / 999.0f);
    }
    // Strength 0 reaches the plain conversion. The others reach the mask, directly for rgba8 and
    // after a conversion to rgba8 for the rest.
    for (const float sharpen : {0.0f, 0.3f, 1.0f}) {
      auto shortcut = tune_picture(in, {.sharpen = sharpen}, testing::plain_context());
      // Brightness 1e-9 is not 0, so the pass runs, yet its shift of 5e-10 is lost once 0.5 is
      // subtracted in single precision.
      auto full =
          tune_picture(in, {.brightness = 1e-9f, .sharpen = sharpen}, testing::plain_context());
      ASSERT_TRUE(shortcut.has_value() && full.has_value());
      EXPECT_EQ(*shortcut, *full) << layout_name(layout) << " sharpen " << sharpen;
    }
  }
}

// With two sides and no exact flag the smaller ratio wins: min(0.2, 0.267) turns 4000 × 3000 into
// 800 × 600. Width 10 gives a height of 7.5, hence 8. Halving 3 × 5 gives 1.5 and 2.5, where
// rounding halves to even would make the second 2. A percent of 0 is still a given percent, so it
// yields 0 and not the default half.
TEST(ResizePictureTest, Sizes) {
  struct Row {
    const char* what;
    uint32_t w, h;
    Resize resize;
    PictureSize want;
  } rows[] = {
      {"width only", 4000, 3000, {.width = 800}, {800, 600}},
      {"both fit inside", 4000, 3000, {.width = 800, .height = 800}, {800, 600}},
      {"both exact", 4000, 3000, {.width = 800, .height = 800, .exact = true}, {800, 800}},
      {"height only", 4000, 3000, {.height = 300}, {400, 300}},
      {"width 0 is absent", 4000, 3000, {.width = 0, .height = 300}, {400, 300}},
      {"nothing halves", 4000, 3000, {}, {2000, 1500}},
      {"percent", 4000, 3000, {.percent = 25}, {1000, 750}},
      {"percent wins only without sides", 4000, 3000, {.width = 10, .percent = 25}, {10, 8}},
      {"halves round away from zero", 3, 5, {}, {2, 3}},
      {"a percent of 0", 4000, 3000, {.percent = 0}, {0, 0}},
      {"a negative percent", 4000, 3000, {.percent = -10}, {0, 0}},
      {"a thin picture at a small percent", 4000, 1, {.percent = 10}, {400, 0}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(resized_size(row.w, row.h, row.resize), row.want) << row.what;
  }
}

// The rows miss the range in different ways: 40000 × 4 by width alone, 400 × 0 and 5 × 300000 by
// height alone, and 0 × 0 and 30001 × 30001 by both sides. Gray8 keeps the largest input small.
TEST(ResizePictureTest, SizesOutsideTheRangeFail) {
  struct Row {
    uint32_t w, h;
    Resize resize;
  } rows[] = {
      {20000, 2, {.percent = 200}},
      {4000, 3000, {.percent = 0}},
      {4000, 1, {.percent = 10}},
      {10, 10, {.width = 30001}},
      {10, 10, {.width = 5, .height = 300000, .exact = true}},
  };
  for (const Row& row : rows) {
    const Picture in = *Picture::blank(row.w, row.h, PixelLayout::gray8);
    auto out = resize_picture(in, row.resize, testing::plain_context());
    ASSERT_FALSE(out.has_value()) << row.w << "x" << row.h;
    EXPECT_EQ(out.error(), error_from_message("Pick a size between 1 and 30,000 pixels."));
  }
}

// Unlike tuning, resizing must not bring 16-bit or float layouts down to 8 bits, nor gray up to
// colour.
TEST(ResizePictureTest, KeepsTheLayout) {
  for (PixelLayout layout : {PixelLayout::gray8, PixelLayout::gray_alpha16, PixelLayout::rgb8,
                             PixelLayout::rgba8, PixelLayout::rgb16, PixelLayout::rgba32f}) {
    const Picture in = *Picture::blank(40, 30, layout);
    auto out = resize_picture(in, {.width = 30}, testing::plain_context());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->layout(), layout) << layout_name(layout);
    EXPECT_EQ(out->width(), 30u);
    EXPECT_EQ(out->height(), 23u);  // 22.5 rounds up
  }
}

// The pixel that lands at (x, y) of the turned and mirrored picture, by moving each pixel step
// by step.
std::vector<uint8_t> turned_by_steps(const Picture& in, const Turn& turn) {
  // These are the sides of px as it stands now, swapped after each quarter turn, so the mirrors
  // below work on the turned picture. Indexing by y * w + x needs one byte per pixel, as in gray8.
  uint32_t w = in.width(), h = in.height();
  std::vector<uint8_t> px(in.pixels().begin(), in.pixels().end());
  // The mask brings any count to 0…3: −1 means three turns and 5 means one.
  for (int i = 0; i < (turn.quarter_turns & 3); ++i) {
    std::vector<uint8_t> next(px.size());
    // One quarter turn clockwise: (x, y) goes to (h − 1 − y, x) in an h × w picture.
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x)
        next[x * h + (h - 1 - y)] = px[y * w + x];
    }
    px = next;
    std::swap(w, h);
  }
  // Starting from a copy leaves the pixels as they are when neither mirror is asked for.
  std::vector<uint8_t> next = px;
  if (turn.flip_horizontal) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x)
        next[y * w + x] = px[y * w + (w - 1 - x)];
    }
  }
  px = next;
  if (turn.flip_vertical) {
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x)
        next[y * w + x] = px[(h - 1 - y) * w + x];
    }
  }
  return next;
}

// Six different values make all eight orientations tell apart. Counts from −1 to 5 cross both ends
// of the 0…3 cycle, and with both mirrors set rotate_picture must cancel them into a half turn.
TEST(RotatePictureTest, EveryTurnAndMirror) {
  const Picture in = *Picture::from_pixels(3, 2, PixelLayout::gray8, {1, 2, 3, 4, 5, 6});
  for (int32_t q = -1; q <= 5; ++q) {
    for (bool fh : {false, true}) {
      for (bool fv : {false, true}) {
        const Turn turn{q, fh, fv};
        auto out = rotate_picture(in, turn, testing::plain_context());
        ASSERT_TRUE(out.has_value());
        // An odd count swaps the sides, and the test holds for −1 too since its lowest bit is set.
        const bool swapped = (q & 1) != 0;
        EXPECT_EQ(out->width(), swapped ? 2u : 3u);
        EXPECT_EQ(bytes_of(*out), turned_by_steps(in, turn))
            << "turns " << q << " horizontal " << fh << " vertical " << fv;
      }
    }
  }
  // One turn and a left-right mirror is a transposition.
  EXPECT_EQ(bytes_of(*rotate_picture(in, {1, true, false}, testing::plain_context())),
            (std::vector<uint8_t>{1, 4, 2, 5, 3, 6}));
}

// The top-bottom mirror adds a half turn, so q goes from 1 to 3 with the mirror on, which selects
// orientation 7.
TEST(RotatePictureTest, KeepsTheLayout) {
  const Picture in = *Picture::blank(3, 2, PixelLayout::rgba16);
  EXPECT_EQ(rotate_picture(in, {1, false, true}, testing::plain_context())->layout(),
            PixelLayout::rgba16);
}

// The stop is requested before the calls, so nothing depends on timing. The settings are valid, 20
// × 15 for the resize, so no other error can take the place of cancellation.
TEST(PictureToolsTest, CancelledToolsGiveCancelled) {
  std::stop_source stop;
  stop.request_stop();
  const TaskContext cancelled(nullptr, stop.get_token(), nullptr);
  const Picture in = *Picture::blank(40, 30, PixelLayout::rgb8);
  const Result<Picture> results[] = {
      tune_picture(in, Tune{.brightness = 0.2f, .sharpen = 0.5f}, cancelled),
      resize_picture(in, Resize{.width = 20}, cancelled),
      rotate_picture(in, Turn{.flip_horizontal = true}, cancelled),
  };
  for (const auto& r : results) {
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().is_cancelled());
  }
}

}  // namespace
}  // namespace tovik
