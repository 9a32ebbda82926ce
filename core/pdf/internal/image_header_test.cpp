/*
 * Feeds hand-built JPEG and JPEG 2000 headers to a HeaderReader, then checks the size it states
 * and whether it still wants bytes. The builders below nest as the formats do: a frame or scan is
 * wrapped in a segment, and a codestream can be wrapped in a box. Their lengths must agree with
 * what the reader skips, or it would look for the next marker or box in the wrong place.
 */
#include "core/pdf/internal/image_header.hpp"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tovik::pdf_internal {
namespace {

// Writes the low bytes of a number, the most significant first, as both formats store them:
// be(640, 2) gives 02 80. Higher bits are dropped.
std::string be(uint64_t v, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i)
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

// The stated length counts its own two bytes but not the marker, so the payload "t" gives 3 and
// the reader skips 3 - 2 = 1 byte.
std::string segment(unsigned char code, const std::string& payload) {
  return std::string("\xFF") + static_cast<char>(code) + be(payload.size() + 2, 2) + payload;
}

// Height goes before width, as in the format. Three components make a payload of 6 + 9 bytes and a
// length of 17; the reader collects the first 6 and skips 17 - 8 = 9.
std::string frame(unsigned char code, uint64_t width, uint64_t height, int components) {
  return segment(code, std::string("\x08") + be(height, 2) + be(width, 2) +
                           static_cast<char>(components) + std::string(3 * components, '\x11'));
}

const std::string kSoi = "\xFF\xD8";

// A scan header of `components` components.
std::string scan(int components) {
  return segment(0xDA, static_cast<char>(components) + std::string(2 * components + 3, '\0'));
}

// After the two markers, the component count must start at byte 36 of the fields, where the reader
// looks for it. The width is the far edge of the grid, so 70000 with an offset of 1000 states a
// picture 69000 wide.
std::string siz(uint64_t width, uint64_t height, uint64_t x_offset, int components) {
  return "\xFF\x4F\xFF\x51" + be(38 + 3 * components, 2) + be(0, 2) + be(width, 4) + be(height, 4) +
         be(x_offset, 4) + be(0, 4) + be(width, 4) + be(height, 4) + be(0, 4) + be(0, 4) +
         be(components, 2) + std::string(3 * components, '\x07');
}

// The length counts the eight header bytes, so the four-byte signature payload gives the 12 by
// which the reader recognises a JP2 file.
std::string box(const std::string& type, const std::string& payload) {
  return be(payload.size() + 8, 4) + type + payload;
}

TEST(HeaderReader, ReadsTheSizeAPictureStatesPastWhatComesBefore) {
  const std::string signature = box("jP  ", "\x0D\x0A\x87\x0A");
  const struct {
    const char* what;
    PictureCodec codec;
    std::string bytes;
    // Compared whole, including buffered: a three-component frame whose first scan has one
    // component must set it.
    std::optional<StatedSize> size;
  } cases[] = {
      {"progressive JPEG", PictureCodec::jpeg, kSoi + frame(0xC2, 65500, 65500, 1) + scan(1),
       StatedSize{65500, 65500, 1, true}},
      {"JPEG of one scan", PictureCodec::jpeg,
       kSoi + frame(0xC0, 640, 480, 3) + segment(0xC4, "t") + scan(3), StatedSize{640, 480, 3}},
      {"JPEG of a scan a component", PictureCodec::jpeg, kSoi + frame(0xC0, 640, 480, 3) + scan(1),
       StatedSize{640, 480, 3, true}},
      {"baseline JPEG after an APP segment and fill bytes", PictureCodec::jpeg,
       kSoi + segment(0xE1, std::string(70000 % 65000, 'x')) + "\xFF\xFF" +
           frame(0xC0, 5000, 7000, 3),
       StatedSize{5000, 7000, 3}},
      {"JPEG whose data begin before any frame", PictureCodec::jpeg,
       kSoi + segment(0xDB, "q") + "\xFF\xDA" + frame(0xC0, 9, 9, 3), std::nullopt},
      {"JPEG whose Huffman table looks like a frame", PictureCodec::jpeg,
       kSoi + segment(0xC4, std::string(40, '\x01')) + frame(0xC1, 3, 4, 4), StatedSize{3, 4, 4}},
      {"no JPEG", PictureCodec::jpeg, "\x89PNG\r\n\x1A\n", std::nullopt},
      {"codestream", PictureCodec::jpx, siz(70000, 60000, 1000, 3), StatedSize{69000, 60000, 3}},
      {"JP2 boxes", PictureCodec::jpx,
       signature + box("ftyp", "jp2 ") + box("jp2h", std::string(500, 'h')) +
           box("jp2c", siz(640, 480, 0, 4)),
       StatedSize{640, 480, 4}},
      {"JP2 box with a long length", PictureCodec::jpx,
       signature + be(1, 4) + "xml " + be(16 + 3, 8) + "abc" + box("jp2c", siz(8, 8, 0, 1)),
       StatedSize{8, 8, 1}},
      {"JP2 box shorter than its header", PictureCodec::jpx, signature + be(4, 4) + "xml ",
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Single bytes make every collected field and skipped run span several calls to take, so state
    // lost between calls would show here.
    for (bool byte_by_byte : {false, true}) {
      HeaderReader reader(c.codec);
      if (byte_by_byte) {
        for (char b : c.bytes)
          reader.take(std::string_view(&b, 1));
      } else {
        reader.take(c.bytes);
      }
      EXPECT_EQ(reader.size(), c.size) << c.what << (byte_by_byte ? " (a byte at a time)" : "");
    }
  }
}

// Whether a header was begun and still wants bytes, which tells a picture whose bytes were cut
// short inside its header from one that holds no such picture at all.
TEST(HeaderReader, WaitsOnlyInsideABegunHeader) {
  const struct {
    const char* what;
    std::string bytes;
    // The cut frame ends with two of the six frame bytes collected, so the reader waits; a lone
    // "0" leaves it at the signature, which doesn't count as begun.
    bool waiting;
  } cases[] = {
      {"nothing", "", false},
      {"a byte", "0", false},
      {"no JPEG", "\x89PNG", false},
      {"a start of image", kSoi, true},
      {"a comment before the frame", kSoi + segment(0xFE, "\n EI \n"), true},
      {"a frame cut short", kSoi + frame(0xC2, 65500, 65500, 1).substr(0, 6), true},
      {"a frame and its scan", kSoi + frame(0xC2, 65500, 65500, 1) + scan(1), false},
  };
  for (const auto& c : cases) {
    HeaderReader reader(PictureCodec::jpeg);
    reader.take(c.bytes);
    EXPECT_EQ(reader.waiting(), c.waiting) << c.what;
  }
}

}  // namespace
}  // namespace tovik::pdf_internal
