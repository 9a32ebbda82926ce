// Our own BMP and ICO readers, through decode_picture_bytes, on files built byte by byte.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/picture/open_picture.hpp"
#include "core/picture/testing/pictures.hpp"

namespace tovik {
namespace {

// Appends little-endian fields, and each call returns the builder so that a header reads as one
// chain. u8 keeps only the low byte of its value.
struct Bytes {
  std::string s;
  Bytes& u8(uint32_t v) {
    s += static_cast<char>(v);
    return *this;
  }
  Bytes& u16(uint32_t v) { return u8(v & 0xFF).u8((v >> 8) & 0xFF); }
  Bytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
  Bytes& raw(std::string_view r) {
    s += r;
    return *this;
  }
};

// An info header of `size` bytes (40, 108 or 124), with masks when given.
std::string info_header(uint32_t size, int32_t w, int32_t h, uint16_t bits, uint32_t compression,
                        uint32_t colours = 0, std::vector<uint32_t> masks = {}) {
  // These two lines write exactly 40 bytes, so what follows starts at offset 40, where the reader
  // looks for masks.
  Bytes b;
  b.u32(size).u32(static_cast<uint32_t>(w)).u32(static_cast<uint32_t>(h)).u16(1).u16(bits);
  b.u32(compression).u32(0).u32(2835).u32(2835).u32(colours).u32(0);
  // Longer headers hold the masks inside themselves, with 0 for those not given; a 40-byte header
  // gets them appended further down.
  for (size_t i = 0; size > 40 && i < 4; ++i)
    b.u32(i < masks.size() ? masks[i] : 0);
  // Fills the rest of a long header with zeros, or makes room after a plain one: three masks make
  // 40 + 12 = 52 bytes.
  b.s.resize(size + (size == 40 ? 4 * masks.size() : 0), '\0');
  if (size == 40) {
    for (size_t i = 0; i < masks.size(); ++i) {
      // Low byte first: 0xF800 is stored as 00 F8 00 00.
      for (int k = 0; k < 4; ++k)
        b.s[40 + 4 * i + k] = static_cast<char>(masks[i] >> (8 * k));
    }
  }
  return b.s;
}

// Adds the 14-byte file header. Its last field is the pixel offset, placed right after the header
// and palette, which is what lets the reader work out the length of a short palette.
std::string bmp_file(const std::string& dib_and_palette, const std::string& pixels) {
  Bytes b;
  b.raw("BM").u32(static_cast<uint32_t>(14 + dib_and_palette.size() + pixels.size()));
  b.u32(0).u32(static_cast<uint32_t>(14 + dib_and_palette.size()));
  return b.s + dib_and_palette + pixels;
}

// Takes colours as 0xRRGGBB: 0x0000FF is stored as FF 00 00 00 and reads back as blue.
std::string palette(std::initializer_list<uint32_t> rgb) {
  Bytes b;
  for (uint32_t c : rgb)
    b.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8(c >> 16).u8(0);  // B G R 0
  return b.s;
}

// The expected pixels start at the top row and hold red, green, blue and, for rgba8, alpha,
// whatever order the file stores them in.
struct Case {
  const char* name;
  std::string file;
  uint32_t w, h;
  PixelLayout layout;
  std::vector<uint8_t> pixels;
};

// Each case takes a different path through the header and pixel code, with its expected bytes
// worked out by hand rather than taken from the reader.
std::vector<Case> bmp_cases() {
  std::vector<Case> cases;
  // 1-bit, 3 x 1: white, black, white (bits 101, rows padded to 4 bytes).
  cases.push_back({"1-bit palette",
                   bmp_file(info_header(40, 3, 1, 1, 0, 2) + palette({0x000000, 0xFFFFFF}),
                            std::string("\xA0\0\0\0", 4)),
                   3,
                   1,
                   PixelLayout::rgb8,
                   {255, 255, 255, 0, 0, 0, 255, 255, 255}});
  // 24-bit top-down, 1 x 2: red above blue.
  cases.push_back({"24-bit top-down",
                   bmp_file(info_header(40, 1, -2, 24, 0), std::string("\0\0\xFF\0\xFF\0\0\0", 8)),
                   1,
                   2,
                   PixelLayout::rgb8,
                   {255, 0, 0, 0, 0, 255}});
  // 8-bit RLE, 4 x 2 from the bottom: a run of 4 x index 1, end of line, a literal 0 1 0 1.
  cases.push_back(
      {"RLE8",
       bmp_file(info_header(40, 4, 2, 8, 1, 2) + palette({0x0000FF, 0x00FF00}),
                std::string("\x04\x01\0\0\0\x04\0\x01\0\x01\0\x01", 12)),
       4,
       2,
       PixelLayout::rgb8,
       {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0}});
  // 4-bit RLE, 3 x 1: a run of three pixels alternating 1 and 0.
  cases.push_back({"RLE4",
                   bmp_file(info_header(40, 3, 1, 4, 2, 2) + palette({0x000000, 0xFFFFFF}),
                            std::string("\x03\x10\0\x01", 4)),
                   3,
                   1,
                   PixelLayout::rgb8,
                   {255, 255, 255, 0, 0, 0, 255, 255, 255}});
  // 16-bit 5-5-5: pure red.
  cases.push_back({"16-bit 555",
                   bmp_file(info_header(40, 1, 1, 16, 0), std::string("\0\x7C\0\0", 4)),
                   1,
                   1,
                   PixelLayout::rgb8,
                   {255, 0, 0}});
  // 16-bit 5-6-5 bit fields after a plain header: pure green.
  cases.push_back({"16-bit 565",
                   bmp_file(info_header(40, 1, 1, 16, 3, 0, {0xF800, 0x07E0, 0x001F}),
                            std::string("\xE0\x07\0\0", 4)),
                   1,
                   1,
                   PixelLayout::rgb8,
                   {0, 255, 0}});
  // 32-bit with an alpha mask in a version 5 header.
  cases.push_back(
      {"32-bit alpha",
       bmp_file(info_header(124, 1, 1, 32, 3, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}),
                std::string("\x30\x20\x10\x80", 4)),
       1,
       1,
       PixelLayout::rgba8,
       {0x10, 0x20, 0x30, 0x80}});
  // 32-bit without bit fields: the fourth byte is padding.
  cases.push_back({"32-bit plain",
                   bmp_file(info_header(40, 1, 1, 32, 0), std::string("\x30\x20\x10\x00", 4)),
                   1,
                   1,
                   PixelLayout::rgb8,
                   {0x10, 0x20, 0x30}});
  // The old 12-byte header with 3-byte palette entries.
  {
    // Entry 0 is blue and entry 1 green, so the indices 1, 0 give green, then blue. This header
    // has no colour count: the pixel offset of 14 + 18 = 32 is what tells the reader that there
    // are only two entries.
    Bytes core;
    core.u32(12).u16(2).u16(1).u16(1).u16(8).raw(std::string("\xFF\0\0\0\xFF\0", 6));
    cases.push_back({"core header",
                     bmp_file(core.s, std::string("\x01\0\0\0", 4)),
                     2,
                     1,
                     PixelLayout::rgb8,
                     {0, 255, 0, 0, 0, 255}});
  }
  return cases;
}

TEST(BmpReader, Variants) {
  for (const Case& c : bmp_cases()) {
    // Puts the name of the case into any failure message, since all cases share the assertions
    // below.
    SCOPED_TRACE(c.name);
    Result<Picture> p =
        decode_picture_bytes({reinterpret_cast<const uint8_t*>(c.file.data()), c.file.size()});
    // Has to be an ASSERT because the lines below read the picture. A failure ends the whole test,
    // so later cases don't run.
    ASSERT_TRUE(p) << error_text(p.error());
    EXPECT_EQ(p->width(), c.w);
    EXPECT_EQ(p->height(), c.h);
    EXPECT_EQ(p->layout(), c.layout);
    // Compares the whole buffer at once, so a flipped row, swapped channels or wrong alpha all
    // show up here.
    EXPECT_EQ(std::vector<uint8_t>(p->pixels().begin(), p->pixels().end()), c.pixels);
  }
}

// Each file breaks one rule of the header check. For "no palette" two entries need 8 bytes where 4
// remain; for "rows missing" a row of two 24-bit pixels is padded to 8 bytes, so two rows need 16
// and only 8 are there.
TEST(BmpReader, DamagedFiles) {
  static const struct {
    const char* name;
    std::string file;
  } rows[] = {
      // A 1-bit picture whose pixels begin where its palette should.
      {"no palette", bmp_file(info_header(40, 3, 1, 1, 0), std::string("\xA0\0\0\0", 4))},
      {"rows missing", bmp_file(info_header(40, 2, 2, 24, 0), std::string(8, '\0'))},
      {"zero width", bmp_file(info_header(40, 0, 1, 24, 0), std::string(4, '\0'))},
      {"bit fields on 24 bits", bmp_file(info_header(40, 1, 1, 24, 3, 0, {1, 2, 4}), "abcd")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> p =
        decode_picture_bytes({reinterpret_cast<const uint8_t*>(row.file.data()), row.file.size()});
    ASSERT_FALSE(p);
    // Every kind of damage gives the same sentence, so this shows that a file was refused but not
    // which check refused it.
    EXPECT_EQ(error_text(p.error()), "Couldn't read the picture: The BMP file is damaged.");
  }
}

// Builds a directory of 16-byte entries followed by the images. Each entry describes a square
// image and says 32 bits, even for the 8-bit one.
std::string ico_file(std::vector<std::pair<std::string, uint8_t>> images) {
  Bytes b;
  b.u16(0).u16(1).u16(static_cast<uint32_t>(images.size()));
  // The first image begins after the 6-byte header and all the entries: at 22 for one image, at 54
  // for three.
  uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
  for (const auto& [data, side] : images) {
    b.u8(side).u8(side).u8(0).u8(0).u16(1).u16(32);
    b.u32(static_cast<uint32_t>(data.size())).u32(offset);
    offset += static_cast<uint32_t>(data.size());
  }
  // Must run in the same order as the loop above, or the offsets written there would point at the
  // wrong images.
  for (const auto& image : images)
    b.raw(image.first);
  return b.s;
}

TEST(IcoReader, BitmapImages) {
  // 2 x 2, 8-bit palette, mask making the top-left pixel transparent (rows from the bottom).
  const std::string paletted = info_header(40, 2, 4, 8, 0, 2) + palette({0xFF0000, 0x0000FF}) +
                               std::string("\x01\x01\0\0\0\0\0\0", 8) +  // bottom row blue, top red
                               std::string("\0\0\0\0\x80\0\0\0", 8);     // mask: top row, x = 0
  // 1 x 1, 32-bit with alpha: the mask is not used.
  const std::string alpha = info_header(40, 1, 2, 32, 0) + std::string("\x30\x20\x10\x40", 4) +
                            std::string("\x80\0\0\0", 4);
  // The stored heights are twice the picture's, as the mask rows count too. In the paletted case
  // the top-left pixel keeps its red and only its alpha becomes 0. The largest image stands
  // between two smaller ones, so taking simply the first or the last entry would fail.
  static const struct {
    const char* name;
    std::string file;
    std::vector<uint8_t> pixels;
  } rows[] = {
      {"paletted with mask",
       ico_file({{paletted, 2}}),
       {255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}},
      {"32-bit alpha", ico_file({{alpha, 1}}), {0x10, 0x20, 0x30, 0x40}},
      {"largest entry wins",
       ico_file({{alpha, 1}, {paletted, 2}, {alpha, 1}}),
       {255, 0, 0, 0, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> p =
        decode_picture_bytes({reinterpret_cast<const uint8_t*>(row.file.data()), row.file.size()});
    ASSERT_TRUE(p) << error_text(p.error());
    // Holds for the paletted icon too, since its mask needs an alpha channel.
    EXPECT_EQ(p->layout(), PixelLayout::rgba8);
    EXPECT_EQ(std::vector<uint8_t>(p->pixels().begin(), p->pixels().end()), row.pixels);
  }
}

// "entry past the end" claims 255 bytes at offset 22, which is where the file ends. "bitmap cut
// short" has a complete header for 4 x 4 pixels of 32 bits, but none of the 64 bytes of rows.
TEST(IcoReader, DamagedFiles) {
  static const struct {
    const char* name;
    std::string file;
    const char* message;
  } rows[] = {
      {"no images", ico_file({}), "Couldn't read the picture: The ICO file is damaged."},
      {"entry past the end",
       std::string("\0\0\1\0\1\0\x10\x10\0\0\1\0\x20\0\xff\0\0\0\x16\0\0\0", 22),
       "Couldn't read the picture: The ICO file is damaged."},
      {"bitmap cut short", ico_file({{info_header(40, 4, 8, 32, 0), 4}}),
       "Couldn't read the picture: The ICO file is damaged."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> p =
        decode_picture_bytes({reinterpret_cast<const uint8_t*>(row.file.data()), row.file.size()});
    // The error may only be read from a failed result, so an unexpected success ends the test
    // here.
    ASSERT_FALSE(p);
    EXPECT_EQ(error_text(p.error()), row.message);
  }
}

}  // namespace
}  // namespace tovik
