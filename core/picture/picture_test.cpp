/*
 * Checks pictures against byte values written out by hand: the layout properties, allocation, the
 * byte-count check and conversion between layouts. The helpers turn lists of numbers into channel
 * bytes and those into pictures, so that the conversion table can state both input and expected
 * output as literals. Conversion is run on a kept picture and on a given-up one, and both must
 * agree. Buffer addresses then show when storage was reused instead of allocated.
 */
#include "core/picture/picture.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace tovik {
namespace {

// Builds a picture whose size and byte count are meant to match. It uses EXPECT because gtest's
// ASSERT macros only work in functions returning void; on failure the test is marked failed and
// goes on with an empty picture.
Picture make(uint32_t w, uint32_t h, PixelLayout layout, std::vector<uint8_t> bytes) {
  Result<Picture> p = Picture::from_pixels(w, h, layout, std::move(bytes));
  EXPECT_TRUE(p.has_value());
  return p ? *p : Picture();
}

// Goes through store_u16, so that expected values have the byte order the library itself uses. Two
// bytes are reserved per value, and i advances in the same expression that places it.
std::vector<uint8_t> u16_bytes(std::initializer_list<uint16_t> values) {
  std::vector<uint8_t> out(values.size() * 2);
  size_t i = 0;
  for (uint16_t v : values)
    store_u16(&out[2 * i++], v);
  return out;
}

std::vector<uint8_t> f32_bytes(std::initializer_list<float> values) {
  std::vector<uint8_t> out(values.size() * 4);
  size_t i = 0;
  for (float v : values)
    store_f32(&out[4 * i++], v);
  return out;
}

TEST(PixelLayout, Properties) {
  static const struct {
    PixelLayout layout;
    std::string_view name;
    uint32_t channels, bytes;
    bool alpha, gray;
  } rows[] = {
      {PixelLayout::gray8, "gray8", 1, 1, false, true},
      {PixelLayout::gray_alpha8, "gray-alpha8", 2, 1, true, true},
      {PixelLayout::rgb8, "rgb8", 3, 1, false, false},
      {PixelLayout::rgba8, "rgba8", 4, 1, true, false},
      {PixelLayout::gray16, "gray16", 1, 2, false, true},
      {PixelLayout::gray_alpha16, "gray-alpha16", 2, 2, true, true},
      {PixelLayout::rgb16, "rgb16", 3, 2, false, false},
      {PixelLayout::rgba16, "rgba16", 4, 2, true, false},
      {PixelLayout::rgb32f, "rgb32f", 3, 4, false, false},
      {PixelLayout::rgba32f, "rgba32f", 4, 4, true, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(layout_name(row.layout), row.name);
    EXPECT_EQ(channel_count(row.layout), row.channels);
    EXPECT_EQ(channel_bytes(row.layout), row.bytes);
    // Ties the size of a pixel to the two columns before it: rgba16 has 4 channels of 2 bytes,
    // hence 8.
    EXPECT_EQ(pixel_bytes(row.layout), row.channels * row.bytes);
    EXPECT_EQ(has_alpha(row.layout), row.alpha);
    EXPECT_EQ(is_gray(row.layout), row.gray);
  }
}

TEST(Picture, BlankIsZeroedAndSized) {
  Result<Picture> p = Picture::blank(3, 2, PixelLayout::rgb16);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->width(), 3u);
  EXPECT_EQ(p->height(), 2u);
  // Three pixels of three 2-byte channels make 18 bytes. Rows follow each other without padding,
  // so two rows take 36 and row 1 begins at byte 18.
  EXPECT_EQ(p->stride(), 18u);
  EXPECT_EQ(p->pixels().size(), 36u);
  EXPECT_EQ(p->row(1).data(), p->pixels().data() + 18);
  for (uint8_t b : p->pixels())
    EXPECT_EQ(b, 0);
}

TEST(Picture, AlphaIsALayoutProperty) {
  Picture opaque = make(1, 1, PixelLayout::rgba8, {1, 2, 3, 255});
  EXPECT_TRUE(opaque.has_alpha());
  EXPECT_FALSE(make(1, 1, PixelLayout::rgb8, {1, 2, 3}).has_alpha());
}

TEST(Picture, ImpossibleSizesAreMessages) {
  // 2^32-1 squared times 16 bytes does not fit in 64 bits.
  const uint32_t big = std::numeric_limits<uint32_t>::max();
  Result<Picture> huge = Picture::blank(big, big, PixelLayout::rgba32f);
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().kind(), CoreError::Kind::Message);
  EXPECT_FALSE(huge.error().text().empty());

  // Fits in a size_t but is more than a vector may hold.
  Result<Picture> too_much = Picture::blank(big, big, PixelLayout::gray8);
  // The product is 2^64 − 2^33 + 1, so an overflow test alone would let it through; the limit of
  // the container has to be tested as well.
  ASSERT_FALSE(too_much);
  EXPECT_EQ(too_much.error().kind(), CoreError::Kind::Message);
}

TEST(Picture, FromPixelsChecksTheByteCount) {
  // A 2 × 2 rgb8 picture needs 2·2·3 = 12 bytes, so 11 is one short. A width of 0 needs none, and
  // an empty vector is then the right size.
  EXPECT_FALSE(Picture::from_pixels(2, 2, PixelLayout::rgb8, std::vector<uint8_t>(11)));
  EXPECT_TRUE(Picture::from_pixels(2, 2, PixelLayout::rgb8, std::vector<uint8_t>(12)));
  EXPECT_TRUE(Picture::from_pixels(0, 5, PixelLayout::rgb8, {}));
}

TEST(ConvertLayout, Table) {
  // The numbers sit near rounding limits. 128 / 257 = 0.498 gives 0 and 385 / 257 = 1.498 gives 1,
  // where taking the high byte of 385 would not tell rounding from truncation. Pure green gives
  // 0.7152·255 = 182.4, so 182; the float 0.5 gives 127.5, which rounds up to 128.
  static const struct {
    const char* name;
    Picture from;
    PixelLayout to;
    std::vector<uint8_t> expected;
  } rows[] = {
      {"rgba8 to rgb8 drops alpha without blending",
       make(2, 1, PixelLayout::rgba8, {10, 20, 30, 0, 200, 100, 0, 128}),
       PixelLayout::rgb8,
       {10, 20, 30, 200, 100, 0}},
      {"gray-alpha8 to gray8 drops alpha",
       make(3, 1, PixelLayout::gray_alpha8, {9, 40, 8, 0, 7, 255}),
       PixelLayout::gray8,
       {9, 8, 7}},
      {"rgb8 to rgba8 adds opaque alpha",
       make(1, 1, PixelLayout::rgb8, {1, 2, 3}),
       PixelLayout::rgba8,
       {1, 2, 3, 255}},
      {"gray8 to rgb8 copies gray",
       make(1, 1, PixelLayout::gray8, {77}),
       PixelLayout::rgb8,
       {77, 77, 77}},
      {"gray-alpha8 to rgba8 keeps alpha",
       make(1, 1, PixelLayout::gray_alpha8, {9, 40}),
       PixelLayout::rgba8,
       {9, 9, 9, 40}},
      {"rgb8 to gray8 by Rec. 709 luma",
       make(3, 1, PixelLayout::rgb8, {255, 0, 0, 0, 255, 0, 0, 0, 255}),
       PixelLayout::gray8,
       {54, 182, 18}},
      {"rgb16 to rgb8 rounds v / 257",
       make(1, 1, PixelLayout::rgb16, u16_bytes({65535, 128, 129 + 256})),
       PixelLayout::rgb8,
       {255, 0, 1}},
      {"gray16 to rgba8",
       make(1, 1, PixelLayout::gray16, u16_bytes({257 * 100})),
       PixelLayout::rgba8,
       {100, 100, 100, 255}},
      {"rgba16 to rgb8 drops alpha",
       make(1, 1, PixelLayout::rgba16, u16_bytes({257 * 3, 257 * 4, 257 * 5, 0})),
       PixelLayout::rgb8,
       {3, 4, 5}},
      {"rgb8 to rgb16 scales exactly", make(1, 1, PixelLayout::rgb8, {0, 1, 255}),
       PixelLayout::rgb16, u16_bytes({0, 257, 65535})},
      {"rgba32f to rgba8 clamps",
       make(1, 1, PixelLayout::rgba32f, f32_bytes({-0.5f, 0.5f, 2.0f, 1.0f})),
       PixelLayout::rgba8,
       {0, 128, 255, 255}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> out = convert_layout(row.from, row.to);
    // Stops the test before the result is dereferenced, which is only valid when it holds a
    // picture.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->layout(), row.to);
    EXPECT_EQ(out->width(), row.from.width());
    EXPECT_EQ(out->height(), row.from.height());
    EXPECT_EQ(std::vector<uint8_t>(out->pixels().begin(), out->pixels().end()), row.expected);
    // A picture given up converts alike, in place or not.
    Picture given = row.from;
    // The table row is const and still needed, so its copy is what is given up. The moved result
    // is compared with the one already checked against the literals.
    Result<Picture> moved = convert_layout(std::move(given), row.to);
    ASSERT_TRUE(moved);
    EXPECT_EQ(*moved, *out);
  }
}

TEST(ConvertLayout, SameLayoutIsACopyAndMovesWhenItCan) {
  Picture p = make(1, 1, PixelLayout::rgb8, {1, 2, 3});
  Result<Picture> copy = convert_layout(p, PixelLayout::rgb8);
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, p);
  // The address must be noted before the move, since p may not be relied on afterwards.
  const uint8_t* buffer = p.pixels().data();
  Result<Picture> moved = convert_layout(std::move(p), PixelLayout::rgb8);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->pixels().data(), buffer);

  Picture page = make(2, 1, PixelLayout::rgba8, {1, 2, 3, 255, 4, 5, 6, 255});
  const uint8_t* page_buffer = page.pixels().data();
  Result<Picture> opaque = convert_layout(std::move(page), PixelLayout::rgb8);
  ASSERT_TRUE(opaque);
  // Going from 4 to 3 bytes a pixel shrinks the data from 8 to 6 bytes, so the pixels can be
  // packed towards the front of the buffer they already occupy.
  EXPECT_EQ(opaque->pixels().data(), page_buffer);
}

}  // namespace
}  // namespace tovik
