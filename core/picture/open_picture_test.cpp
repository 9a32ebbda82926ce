/*
 * Makes picture files with save_picture, with giflib, libwebp and libtiff, or byte by byte, then
 * opens them and checks pixels, layout, size or the exact error sentence. Lossless files are
 * compared with the pixels they were made from; a JPEG is compared with its own plain decoding or
 * by size and layout. Most tests go through open_picture, which can fall back to the platform
 * layer; those about TIFF storage call decode_picture, so that the codec alone has to succeed.
 * gif_deferring_clear and write_tiff_layout build the files that need a particular inner layout.
 */
#include "core/picture/open_picture.hpp"

#include <cstring>
#include <filesystem>
#include <map>
#include <utility>
#include <vector>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/heif.hpp"
#include "core/picture/internal/orientation.hpp"
#include "core/picture/save_picture.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/picture/testing/streams.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::be32;
using testing::bytes_of;
using testing::exif_block;
using testing::jpeg_bytes;
using testing::jpeg_with_orientation;
using testing::pattern;
using testing::png_bytes;
using testing::png_chunk;
using testing::png_chunks;
using testing::read_all;
using testing::ScratchFolder;
using testing::write_all;

TEST(OpenPicture, SignatureWinsOverExtension) {
  ScratchFolder dir;
  const Picture rgba = pattern(5, 4, PixelLayout::rgba8);
  write_all(dir / "photo.jpg", png_bytes(rgba));
  Result<Picture> png = open_picture(dir / "photo.jpg");
  ASSERT_TRUE(png) << error_text(png.error());
  EXPECT_TRUE(*png == rgba);

  // The extension names no format here, so the signature alone has to find the codec. Size and
  // layout are compared, not pixels, because JPEG doesn't keep them exactly.
  write_all(dir / "photo.dat", jpeg_bytes(pattern(6, 3, PixelLayout::rgb8)));
  Result<Picture> jpeg = open_picture(dir / "photo.dat");
  ASSERT_TRUE(jpeg) << error_text(jpeg.error());
  EXPECT_EQ(jpeg->width(), 6u);
  EXPECT_EQ(jpeg->layout(), PixelLayout::rgb8);
}

TEST(OpenPicture, JpegOrientationsAreApplied) {
  ScratchFolder dir;
  // Distinct blocks, so any wrong turn shows.
  const std::string plain = jpeg_bytes(pattern(48, 32, PixelLayout::rgb8));
  // The reference is the same JPEG decoded without an orientation, so the coding losses are equal
  // on both sides and the turned pictures must match exactly.
  Result<Picture> upright = decode_picture_bytes(bytes_of(plain));
  ASSERT_TRUE(upright);
  for (uint16_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const auto path = dir / ("o" + std::to_string(o) + ".jpg");
    write_all(path, jpeg_with_orientation(plain, o));
    Result<Picture> opened = open_picture(path);
    ASSERT_TRUE(opened) << error_text(opened.error());
    // Orientations 5 to 8 swap the sides, so 48 x 32 opens 32 wide.
    EXPECT_EQ(opened->width(), o >= 5 ? 32u : 48u);
    Result<Picture> want = orient_picture(*upright, static_cast<uint8_t>(o));
    EXPECT_TRUE(*opened == *want);
  }
}

TEST(OpenPicture, OrientationOfPngWebpAndTiff) {
  ScratchFolder dir;
  const Picture source = pattern(6, 4, PixelLayout::rgb8);
  // One expectation for the three formats: 6 x 4 turned by orientation 6 is 4 x 6.
  const Picture want = *orient_picture(source, 6);

  // PNG: an eXIf chunk before the pixels.
  auto chunks = png_chunks(png_bytes(source));
  std::string png = "\x89PNG\r\n\x1A\n";
  for (const auto& [type, data] : chunks) {
    png += png_chunk(type, data);
    if (type == "IHDR") png += png_chunk("eXIf", exif_block(6));
  }
  write_all(dir / "o.png", png);

  // WebP (lossless, so the pixels compare exactly): an EXIF chunk added with libwebpmux.
  uint8_t* webp = nullptr;
  // The stride is 18 bytes: 6 pixels of 3 bytes, with no padding between rows.
  const size_t webp_size = WebPEncodeLosslessRGB(source.pixels().data(), 6, 4, 18, &webp);
  ASSERT_GT(webp_size, 0u);
  WebPData image{webp, webp_size}, exif_data;
  const std::string exif = exif_block(6);
  exif_data = {reinterpret_cast<const uint8_t*>(exif.data()), exif.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  // The final 1, here and in WebPMuxCreate, makes the muxer copy the data, so it doesn't depend on
  // the buffers passed in.
  ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &exif_data, 1), WEBP_MUX_OK);
  WebPData assembled;
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  write_all(dir / "o.webp",
            std::string(reinterpret_cast<const char*>(assembled.bytes), assembled.size));
  // The assembled file is a buffer of its own and is cleared after it has been written out. The
  // muxer and the encoder's output are separate and are released separately.
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(webp);

  // TIFF: the Orientation tag.
  ASSERT_TRUE(picture_internal::write_tiff(source, dir / "o.tif"));
  // Mode "r+" changes the file in place: the tag is set on the directory already there, which is
  // then rewritten. The pixel data is not encoded again.
  TIFF* tif = TIFFOpen((dir / "o.tif").c_str(), "r+");
  ASSERT_TRUE(tif);
  TIFFSetField(tif, TIFFTAG_ORIENTATION, 6);
  TIFFRewriteDirectory(tif);
  TIFFClose(tif);

  for (const char* name : {"o.png", "o.webp", "o.tif"}) {
    SCOPED_TRACE(name);
    Result<Picture> opened = open_picture(dir / name);
    ASSERT_TRUE(opened) << error_text(opened.error());
    EXPECT_TRUE(*opened == want);
  }
}

TEST(OpenPicture, FirstFrameOfAnimatedGif) {
  // A 4 x 4 screen; the first frame covers 2 x 2 at (1, 1), the second all of it.
  ScratchFolder dir;
  const auto path = dir / "anim.gif";
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_TRUE(gif);
  EGifSetGifVersion(gif, true);
  // Index 0 is red and index 1 blue, so any blue in the result would come from the second frame.
  GifColorType colours[2] = {{255, 0, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifPutScreenDesc(gif, 4, 4, 1, 0, map);
  GifPixelType red[2] = {0, 0}, blue[4] = {1, 1, 1, 1};
  EGifPutImageDesc(gif, 1, 1, 2, 2, false, nullptr);
  for (int y = 0; y < 2; ++y)
    EGifPutLine(gif, red, 2);
  EGifPutImageDesc(gif, 0, 0, 4, 4, false, nullptr);
  for (int y = 0; y < 4; ++y)
    EGifPutLine(gif, blue, 4);
  EGifCloseFile(gif, &error);
  // giflib made its own copy of the palette for the screen, so this one still belongs to the test.
  GifFreeMapObject(map);

  Result<Picture> opened = open_picture(path);
  ASSERT_TRUE(opened) << error_text(opened.error());
  // The picture has the size of the 4 x 4 screen, not of the 2 x 2 frame.
  ASSERT_EQ(opened->width(), 4u);
  ASSERT_EQ(opened->layout(), PixelLayout::rgba8);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      // The frame starts at (1, 1) and is 2 wide and high, so it covers columns and rows 1 and 2.
      // The other 12 pixels must be transparent; their colour is not checked.
      const bool covered = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      const uint8_t* p = opened->row(y).data() + 4 * x;
      EXPECT_EQ(p[3], covered ? 255 : 0) << x << ", " << y;
      if (covered) {
        EXPECT_EQ(p[0], 255);
      }
    }
  }
}

// A GIF of one w x h frame whose LZW coder, once its table holds all 4,096 codes, goes on
// coding with the full table instead of sending a clear code (the deferred clear code); the
// palette of 2^palette_bits colours maps index i to (i, 255 - i, 7).
std::string gif_deferring_clear(uint16_t w, uint16_t h, int min_code, int palette_bits,
                                const std::vector<uint8_t>& indices) {
  using testing::le16;
  std::string gif = "GIF89a" + le16(w) + le16(h);
  // The top bit announces a global palette, and the low three bits hold its size as an exponent
  // less one: 8 palette bits give 0x87, meaning 256 colours.
  gif += static_cast<char>(0x80 | (palette_bits - 1));
  gif += std::string("\0\0", 2);
  for (int i = 0; i < 1 << palette_bits; ++i) {
    gif += static_cast<char>(i);
    gif += static_cast<char>(255 - i);
    gif += '\7';
  }
  // The image descriptor: position (0, 0), the full size, and a zero byte of flags, so no palette
  // of its own and no interlacing.
  gif += "," + le16(0) + le16(0) + le16(w) + le16(h) + std::string(1, '\0');
  gif += static_cast<char>(min_code);
  std::string data;
  uint32_t acc = 0, filled = 0;
  // Packs codes from the lowest bit up. A 3-bit 4 followed by a 3-bit 1 gives 4 + (1 << 3) = 12
  // with 6 bits filled; whole bytes are moved out as soon as they are complete. At most 7 bits are
  // waiting when a code of up to 12 bits arrives, so 32 bits are plenty.
  auto put = [&](uint32_t code, uint32_t width) {
    acc |= code << filled;
    filled += width;
    for (; filled >= 8; filled -= 8, acc >>= 8)
      data += static_cast<char>(acc & 0xFF);
  };
  // The codes below `clear` stand for single indices. With min_code 2 the clear code is 4, the end
  // code 5, the first table entry 6, and codes start 3 bits wide.
  const uint32_t clear = 1u << min_code, end = clear + 1;
  uint32_t width = static_cast<uint32_t>(min_code) + 1, next = end + 1;
  std::map<std::pair<uint32_t, uint8_t>, uint32_t> table;
  put(clear, width);
  // Takes the first index unchecked, so `indices` must not be empty.
  uint32_t prefix = indices[0];
  for (size_t i = 1; i < indices.size(); ++i) {
    // As long as the string so far plus the next index is in the table, nothing is written; the
    // prefix just grows.
    if (auto found = table.find({prefix, indices[i]}); found != table.end()) {
      prefix = found->second;
      continue;
    }
    put(prefix, width);
    // Once 4,096 codes are taken, nothing is added and no clear code is sent: the strings already
    // in the table go on being used at 12 bits. This is the behaviour the test is about.
    if (next < 4096) {
      table[{prefix, indices[i]}] = next;
      // The width grows when the entry just made is the first that doesn't fit. At 3 bits that is
      // entry 8, so the codes after it take 4 bits. Testing after ++next would widen one code too
      // early and put reader and writer out of step.
      if (next == 1u << width && width < 12) ++width;
      ++next;
    }
    // The index that ended the match was not written, so it starts the next string.
    prefix = indices[i];
  }
  put(prefix, width);
  put(end, width);
  // Bits left over go out in a last byte whose upper bits are zero.
  if (filled) data += static_cast<char>(acc & 0xFF);
  // GIF data travels in blocks of at most 255 bytes, each after its length: 300 bytes become
  // blocks of 255 and 45. The block of length zero added at the end closes the data, and the
  // semicolon closes the file.
  for (size_t at = 0; at < data.size(); at += 255) {
    const std::string part = data.substr(at, 255);
    gif += static_cast<char>(part.size()) + part;
  }
  return gif + std::string(1, '\0') + ";";
}

TEST(OpenPicture, GifThatDefersItsClearCode) {
  // min_code is given apart from the palette so that codes can start wider than the colours need.
  // In the eleven-bit row clear is 2048 and the first entry 2050, which leaves 4096 - 2050 = 2046
  // entries. In the one-bit row the very first entry, 4, already widens the codes from 2 to 3
  // bits.
  const struct {
    const char* name;
    uint16_t w, h;
    int min_code;
    int palette_bits;
    uint32_t seed;  // 0: a repeating ramp, long strings once the table is full
  } rows[] = {
      {"two-bit noise", 300, 200, 2, 2, 7},
      {"four-bit noise", 256, 256, 4, 4, 11},
      {"eight-bit noise", 200, 200, 8, 8, 3},
      {"eight-bit ramp", 320, 320, 8, 8, 0},
      // Codes start at 12 bits and the table is full after 2,046 of them.
      {"sixteen colours in eleven-bit codes", 100, 100, 11, 4, 5},
      {"one-bit codes", 64, 64, 1, 1, 9},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<uint8_t> indices(size_t{row.w} * row.h);
    uint32_t state = row.seed;
    for (size_t i = 0; i < indices.size(); ++i) {
      // A fixed generator, so each run makes the same noise. The upper bits are used because the
      // low bits of such a generator repeat after a few steps. The ramp repeats each index three
      // times; the remainder keeps the indices inside the palette.
      state = state * 1103515245u + 12345u;
      indices[i] =
          static_cast<uint8_t>((row.seed ? state >> 16 : i / 3) % (1u << row.palette_bits));
    }
    const auto path = dir / "deferred.gif";
    write_all(path, gif_deferring_clear(row.w, row.h, row.min_code, row.palette_bits, indices));
    Result<Picture> opened = open_picture(path);
    ASSERT_TRUE(opened) << error_text(opened.error());
    ASSERT_EQ(opened->width(), row.w);
    ASSERT_EQ(opened->height(), row.h);
    // Wrong pixels are counted and reported once; an expectation for each of up to 102,400 pixels
    // would bury the message.
    size_t wrong = 0;
    for (uint32_t y = 0; y < row.h; ++y) {
      for (uint32_t x = 0; x < row.w; ++x) {
        const uint8_t i = indices[size_t{y} * row.w + x];
        const uint8_t* p = opened->row(y).data() + 4 * x;
        // The palette maps i to (i, 255 - i, 7), so a wrong index shows in two channels; alpha
        // must be opaque throughout.
        if (p[0] != i || p[1] != 255 - i || p[2] != 7 || p[3] != 255) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0u);
  }
}

TEST(OpenPicture, FirstFrameOfAnimatedWebp) {
  const Picture first = pattern(8, 6, PixelLayout::rgba8);
  // A half turn keeps the size at 8 x 6, so both frames fill the canvas and differ in nothing but
  // their pixels.
  const Picture second = *orient_picture(first, 3);
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(8, 6, &options);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  // Lossless, so the opened frame can be compared exactly.
  config.lossless = 1;
  int timestamp = 0;
  for (const Picture* frame : {&first, &second}) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.width = 8;
    pic.height = 6;
    pic.use_argb = 1;
    // The stride is 32 bytes: 8 pixels of 4 bytes. use_argb is set beforehand, so the import fills
    // the ARGB buffer that lossless coding works from.
    WebPPictureImportRGBA(&pic, frame->pixels().data(), 32);
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &pic, timestamp, &config));
    WebPPictureFree(&pic);
    timestamp += 100;
  }
  // A null frame ends the animation; its timestamp of 200 ms gives the second frame, which starts
  // at 100, its duration.
  WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
  WebPData data;
  WebPDataInit(&data);
  ASSERT_TRUE(WebPAnimEncoderAssemble(encoder, &data));
  WebPAnimEncoderDelete(encoder);
  ScratchFolder dir;
  write_all(dir / "anim.webp", std::string(reinterpret_cast<const char*>(data.bytes), data.size));
  WebPDataClear(&data);

  Result<Picture> opened = open_picture(dir / "anim.webp");
  ASSERT_TRUE(opened) << error_text(opened.error());
  EXPECT_EQ(opened->layout(), PixelLayout::rgba8);
  EXPECT_TRUE(*opened == first);
}

TEST(OpenPicture, FirstFrameOfAnimatedPng) {
  // An APNG whose default image is its first frame, followed by a second frame in fdAT.
  const Picture first = pattern(5, 5, PixelLayout::rgb8);
  const auto first_chunks = png_chunks(png_bytes(first));
  const auto second_chunks = png_chunks(png_bytes(*orient_picture(first, 3)));
  // Sequence number 0, a 5 x 5 frame at (0, 0), then a delay of 1/10 second and zero for both the
  // disposal and the blending mode. The last six bytes contain zeros, hence the explicit length.
  std::string fctl =
      be32(0) + be32(5) + be32(5) + be32(0) + be32(0) + std::string("\0\x01\0\x0a\0\0", 6);
  std::string png = "\x89PNG\r\n\x1A\n";
  for (const auto& [type, data] : first_chunks) {
    if (type == "IEND") {
      // The second frame's control is the same but for the first four bytes, its sequence number.
      // The numbers run through both chunk types: 0 and 1 for the two fcTL, 2 for the fdAT.
      std::string fctl2 = be32(1) + fctl.substr(4);
      png += png_chunk("fcTL", fctl2);
      for (const auto& [t2, d2] : second_chunks) {
        // An fdAT chunk is an IDAT's data with a sequence number in front, so the second picture's
        // compressed pixels can be used as they are.
        if (t2 == "IDAT") png += png_chunk("fdAT", be32(2) + d2);
      }
    }
    // The animation header and the first fcTL must come before the first IDAT; an fcTL there is
    // what makes the default image a frame of the animation. The search for acTL keeps them from
    // being added again before a further IDAT.
    if (type == "IDAT" && png.find("acTL") == std::string::npos) {
      png += png_chunk("acTL", be32(2) + be32(0));
      png += png_chunk("fcTL", fctl);
    }
    png += png_chunk(type, data);
  }
  ScratchFolder dir;
  write_all(dir / "anim.png", png);
  Result<Picture> opened = open_picture(dir / "anim.png");
  ASSERT_TRUE(opened) << error_text(opened.error());
  EXPECT_TRUE(*opened == first);
}

TEST(OpenPicture, HeifContentUnderAnotherNameOpensThroughThePlatform) {
  if (!heif_encoder_available()) GTEST_SKIP() << "this system has no HEVC encoder";
  ScratchFolder dir;
  ASSERT_TRUE(save_picture(pattern(16, 8, PixelLayout::rgb8), dir / "x.heic", Format::heic, {}));
  // Renamed after saving, so the content is HEIC and the extension says PNG. The PNG codec fails
  // on it and open_picture goes on to the platform layer.
  std::filesystem::rename(dir / "x.heic", dir / "x.png");
  Result<Picture> opened = open_picture(dir / "x.png");
  ASSERT_TRUE(opened) << error_text(opened.error());
  // Saved as rgb8, but the platform layer's pictures come out as rgba8, which also shows which
  // route opened it.
  EXPECT_EQ(opened->layout(), PixelLayout::rgba8);
  EXPECT_EQ(opened->width(), 16u);
}

TEST(OpenPicture, AvifOpensAsRgba) {
  ScratchFolder dir;
  ASSERT_TRUE(save_picture(pattern(16, 8, PixelLayout::rgb8), dir / "x.avif", Format::avif, {}));
  Result<Picture> opened = open_picture(dir / "x.avif");
  ASSERT_TRUE(opened) << error_text(opened.error());
  // Layout and a side are enough here: the question is whether the platform route works, not
  // whether the compression keeps the pixels.
  EXPECT_EQ(opened->layout(), PixelLayout::rgba8);
  EXPECT_EQ(opened->height(), 8u);
}

TEST(OpenPicture, FailureSentences) {
  ScratchFolder dir;
  const std::string png = png_bytes(pattern(32, 32, PixelLayout::rgb8));
  const std::string jpeg = jpeg_bytes(pattern(32, 32, PixelLayout::rgb8));
  // 20000 x 20000 RGBA: 1.6 GB of pixels.
  const std::string huge_png =
      std::string("\x89PNG\r\n\x1A\n", 8) +
      png_chunk("IHDR", be32(20000) + be32(20000) + std::string("\x08\x06\0\0\0", 5)) +
      png_chunk("IDAT", "x") + png_chunk("IEND", "");
  std::string bmp;
  {
    ASSERT_TRUE(save_picture(pattern(8, 8, PixelLayout::rgb8), dir / "ok.bmp", Format::bmp, {}));
    bmp = read_all(dir / "ok.bmp");
  }
  // A fault found in the header comes with "Couldn't read" and the name in front, one found in the
  // pixels as the codec's sentence alone. So the halved PNG gives the short form, while a BMP 10
  // bytes short is refused by its header already. The TIFF points to a directory at byte 255 of an
  // 8-byte file, and the ICO holds zero pictures.
  const struct {
    const char* name;
    std::string contents;
    const char* message;
  } rows[] = {
      {"x.png", std::string("\x89PNG\r\n\x1A\n", 8) + "garbage garbage garbage",
       "Couldn't read x.png: The PNG file is damaged."},
      {"cut.png", png.substr(0, png.size() / 2), "The PNG file is damaged."},
      {"cut.jpg", jpeg.substr(0, jpeg.size() - 40), "The JPEG file is damaged."},
      {"x.bmp", "BM too short", "Couldn't read x.bmp: The BMP file is damaged."},
      {"cut.bmp", bmp.substr(0, bmp.size() - 10),
       "Couldn't read cut.bmp: The BMP file is damaged."},
      {"x.gif", "GIF89a\x01", "Couldn't read x.gif: The GIF file is damaged."},
      {"x.webp", "RIFF\0\0\0\0WEBPVP8 ", "Couldn't read x.webp: The WebP file is damaged."},
      {"x.tif", std::string("II*\0\xff\0\0\0", 8),
       "Couldn't read x.tif: The TIFF file is damaged."},
      {"x.ico", std::string("\0\0\1\0\0\0", 6), "Couldn't read x.ico: The ICO file is damaged."},
      {"photo.dat", "plain words",
       "Couldn't read photo.dat: The picture's format isn't one that can be read."},
      {"big.png", huge_png,
       "Couldn't read big.png: The picture is too large: opening it would need more than 512 "
       "MiB of memory."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_all(dir / row.name, row.contents);
    Result<Picture> opened = open_picture(dir / row.name);
    ASSERT_FALSE(opened);
    // The platform layer has been tried on these files too. Its error must not replace the
    // codec's.
    EXPECT_EQ(error_text(opened.error()), row.message);
  }
}

// A JPEG to be fitted is decoded at the smallest eighth that still covers the fit; the other
// formats and pictures that fit already come whole.
TEST(OpenPictureToFit, JpegDecodesAtTheSmallestScaleThatCoversTheFit) {
  ScratchFolder dir;
  const std::string jpeg = jpeg_bytes(pattern(400, 300, PixelLayout::rgb8));
  write_all(dir / "a.jpg", jpeg);
  write_all(dir / "turned.jpg", jpeg_with_orientation(jpeg, 6));
  write_all(dir / "a.png", png_bytes(pattern(400, 300, PixelLayout::rgb8)));
  // 400 x 300 for a fit of 101 needs at least 101 across: two eighths give 100, three give 150,
  // and 112.5 rows round up to 113. For 399, seven eighths give just 350, so the whole picture is
  // decoded. The turned file is scaled to 100 x 75 and then turned, so both of its sizes are
  // swapped.
  const struct {
    const char* name;
    uint32_t fit;
    PictureSize full, decoded;
  } rows[] = {
      {"a.jpg", 100, {400, 300}, {100, 75}},    // a quarter exactly
      {"a.jpg", 101, {400, 300}, {150, 113}},   // just past it: three eighths
      {"a.jpg", 399, {400, 300}, {400, 300}},   // nothing smaller covers it
      {"a.jpg", 2000, {400, 300}, {400, 300}},  // fits already
      {"a.jpg", 0, {400, 300}, {50, 38}},       // an eighth is the least
      {"turned.jpg", 100, {300, 400}, {75, 100}}, {"a.png", 100, {400, 300}, {400, 300}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.name) + " " + std::to_string(row.fit));
    Result<FittingPicture> opened = open_picture_to_fit(dir / row.name, row.fit);
    ASSERT_TRUE(opened) << error_text(opened.error());
    // `full` must not depend on the scale, since a caller works out the final size from it.
    EXPECT_EQ(opened->full, row.full);
    EXPECT_EQ((PictureSize{opened->picture.width(), opened->picture.height()}), row.decoded);
  }
  EXPECT_EQ(error_text(open_picture_to_fit(dir / "gone.jpg", 100).error()),
            "Couldn't read gone.jpg.");
}

// The size comes from the header alone: what only a full decoding would refuse (pixels cut
// short, a picture past the memory limit) still has its size, and a turned picture its upright
// one.
TEST(ReadPictureSize, FromTheHeaderAlone) {
  ScratchFolder dir;
  const Picture small = pattern(6, 4, PixelLayout::rgb8);
  for (Format f :
       {Format::png, Format::gif, Format::webp, Format::tiff, Format::bmp, Format::ico}) {
    const auto path = dir / ("small." + std::string(format_extension(f)));
    ASSERT_TRUE(save_picture(small, path, f, {}));
  }
  const std::string jpeg = jpeg_bytes(pattern(480, 320, PixelLayout::rgb8));
  write_all(dir / "turned.jpg", jpeg_with_orientation(jpeg, 6));
  write_all(dir / "upside.jpg", jpeg_with_orientation(jpeg, 3));
  write_all(dir / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  // Bit depth 8, colour type 2 (RGB), then zeros for compression, filter and interlacing. The
  // zeros are why the length is given.
  const std::string ihdr_tail("\x08\x02\0\0\0", 5);
  // 5000 x 4000 whose pixel data stops after a few bytes.
  write_all(dir / "cut.png", std::string("\x89PNG\r\n\x1A\n", 8) +
                                 png_chunk("IHDR", be32(5000) + be32(4000) + ihdr_tail) +
                                 png_chunk("IDAT", "x"));
  // 90000 x 90000: far past what may be decoded.
  write_all(dir / "huge.png", std::string("\x89PNG\r\n\x1A\n", 8) +
                                  png_chunk("IHDR", be32(90000) + be32(90000) + ihdr_tail) +
                                  png_chunk("IDAT", "x") + png_chunk("IEND", ""));
  write_all(dir / "png.jpg", png_bytes(small));

  // The two damaged JPEG and PNG files and the huge one must answer as readily as the intact ones.
  // png.jpg has a sound PNG header, but its signature isn't the one its extension stands for.
  const struct {
    const char* name;
    std::optional<PictureSize> size;  // none: fails
  } rows[] = {
      {"small.png", PictureSize{6, 4}},
      {"small.gif", PictureSize{6, 4}},
      {"small.webp", PictureSize{6, 4}},
      {"small.tiff", PictureSize{6, 4}},
      {"small.bmp", PictureSize{6, 4}},
      {"small.ico", PictureSize{16, 16}},  // saved as a square icon,
      {"turned.jpg", PictureSize{320, 480}},
      {"upside.jpg", PictureSize{480, 320}},
      {"cut.jpg", PictureSize{480, 320}},
      {"cut.png", PictureSize{5000, 4000}},
      {"huge.png", PictureSize{90000, 90000}},
      {"png.jpg", std::nullopt},
      {"gone.png", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<PictureSize> size = read_picture_size(dir / row.name);
    if (row.size) {
      ASSERT_TRUE(size) << error_text(size.error());
      EXPECT_EQ(*size, *row.size);
    } else {
      EXPECT_FALSE(size);
    }
  }
  // The counterpart: the same two files can't be decoded, so their sizes can't have come from a
  // decoding. cut.png would need 5000 x 4000 x 3 bytes, 60 MB, which is within the limit; it fails
  // for its missing pixels, huge.png for its size.
  EXPECT_FALSE(decode_picture(dir / "cut.png"));
  EXPECT_FALSE(decode_picture(dir / "huge.png"));
  EXPECT_EQ(error_text(read_picture_size(dir / "gone.png").error()), "Couldn't read gone.png.");
  // HEIC has no header the codecs read, whatever the file holds.
  write_all(dir / "photo.heic", png_bytes(small));
  // The file is a valid PNG, but the extension names no codec, and that decides before the content
  // counts.
  EXPECT_FALSE(read_picture_size(dir / "photo.heic"));
}

TEST(OpenPicture, MissingFiles) {
  ScratchFolder dir;
  // HEIC and AVIF give the platform layer's sentence, because its error is the one reported for
  // them; a missing JPEG gives the codec route's.
  static const struct {
    const char* name;
    const char* message;
  } rows[] = {
      {"a.jpg", "Couldn't read a.jpg."},
      {"a.heic",
       "Couldn't read a.heic. HEIC and AVIF need the HEIF and AV1 Video extensions from the "
       "Microsoft Store."},
      {"a.avif",
       "Couldn't read a.avif. HEIC and AVIF need the HEIF and AV1 Video extensions from the "
       "Microsoft Store."},
      {"a.svg", "Couldn't read a.svg."},
      // Named pipes are refused rather than waited on.
      {"pipe.png", "Couldn't read pipe.png."},
      {"pipe.svg", "Couldn't read pipe.svg."},
  };
  // Nobody ever writes to these pipes. An ordinary blocking open for reading would wait forever
  // and hang the test, so getting an answer at all is part of the check. One pipe covers the codec
  // route, the other the SVG renderer.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.svg").c_str(), 0600), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> opened = open_picture(dir / row.name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(error_text(opened.error()), row.message);
  }
}

// A TIFF of the picture written by libtiff itself, in tiles of 16 x 16 or in strips of 5 rows,
// its samples interleaved or in separate planes.
void write_tiff_layout(const std::filesystem::path& path, const Picture& picture, bool tiled,
                       bool separate, uint16_t compression) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  // A failed ASSERT leaves this helper, not the test that called it; the test then goes on to open
  // whatever file is there.
  ASSERT_NE(tif, nullptr);
  const PixelLayout layout = picture.layout();
  const uint16_t channels = static_cast<uint16_t>(channel_count(layout));
  const size_t sample = channel_bytes(layout);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width());
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height());
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8 * sample));
  // Samples of 4 bytes are floats; those of 1 and 2 bytes are unsigned integers.
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, sample == 4 ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
               is_gray(layout) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, separate ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (has_alpha(layout)) {
    // States that the colours are not multiplied by alpha, so a reader has no reason to change
    // them.
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // TIFF wants tile sides in multiples of 16. A strip is as wide as the picture, so the x0 loop
  // below runs once for strips.
  const uint32_t block_w = tiled ? 16 : picture.width(), block_h = tiled ? 16 : 5;
  if (tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, block_w);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, block_h);
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, block_h);
  }
  // Separate planes store one channel per block and go through the picture once for each channel;
  // interleaved samples need a single pass with the channels side by side.
  const uint16_t planes = separate ? channels : 1;
  const uint32_t per_block = separate ? 1 : channels;
  for (uint16_t plane = 0; plane < planes; ++plane) {
    for (uint32_t y0 = 0; y0 < picture.height(); y0 += block_h) {
      for (uint32_t x0 = 0; x0 < picture.width(); x0 += block_w) {
        // Tiles are written at full size even where they reach past the picture, the excess left
        // at zero, whereas the last strip is cut. At 40 x 24 the third tile across has 8 real
        // columns, and the fifth strip has 4 rows.
        const uint32_t rows = tiled ? block_h : std::min(block_h, picture.height() - y0);
        std::vector<uint8_t> block(size_t{block_w} * rows * per_block * sample, 0);
        for (uint32_t r = 0; r < rows && y0 + r < picture.height(); ++r) {
          for (uint32_t x = 0; x < block_w && x0 + x < picture.width(); ++x) {
            for (uint32_t c = 0; c < per_block; ++c) {
              const uint32_t channel = separate ? plane : c;
              // The source always has its channels side by side; the block may hold just one. For
              // rgb16 in separate planes, channel 2 of pixel 5 is read at byte (5 * 3 + 2) * 2 =
              // 34 of its row and written at byte 10 of the block's row.
              std::memcpy(
                  block.data() + ((size_t{r} * block_w + x) * per_block + c) * sample,
                  picture.row(y0 + r).data() + (size_t{x0 + x} * channels + channel) * sample,
                  sample);
            }
          }
        }
        const tmsize_t n = static_cast<tmsize_t>(block.size());
        if (tiled) {
          // libtiff finds the tile's number from the position and the plane, and gives -1 when
          // writing fails.
          ASSERT_GE(
              TIFFWriteEncodedTile(tif, TIFFComputeTile(tif, x0, y0, 0, plane), block.data(), n),
              0);
        } else {
          ASSERT_GE(TIFFWriteEncodedStrip(tif, TIFFComputeStrip(tif, y0, plane), block.data(), n),
                    0);
        }
      }
    }
  }
  ASSERT_TRUE(TIFFWriteDirectory(tif));
  TIFFClose(tif);
}

TEST(OpenPicture, TiffTilesAndPlanesKeepTheirSamples) {
  ScratchFolder dir;
  static const PixelLayout kLayouts[] = {
      PixelLayout::gray8,  PixelLayout::gray_alpha8, PixelLayout::rgb8,
      PixelLayout::rgba8,  PixelLayout::gray16,      PixelLayout::rgb16,
      PixelLayout::rgba16, PixelLayout::rgb32f,      PixelLayout::rgba32f,
  };
  static const struct {
    bool tiled, separate;
    uint16_t compression;
  } kStorage[] = {
      {true, false, COMPRESSION_NONE},
      {true, false, COMPRESSION_LZW},
      {false, true, COMPRESSION_NONE},
      {true, true, COMPRESSION_ADOBE_DEFLATE},
  };
  for (PixelLayout layout : kLayouts) {
    // 40 x 24 is chosen so that the blocks don't divide it evenly: neither 40 columns nor 24 rows
    // are a multiple of 16, and 24 rows don't divide into strips of 5. Padding and the short strip
    // are thus covered.
    const Picture source = pattern(40, 24, layout);
    for (const auto& storage : kStorage) {
      SCOPED_TRACE(::testing::Message()
                   << "layout " << static_cast<int>(layout) << (storage.tiled ? " tiled" : "")
                   << (storage.separate ? " separate" : "") << " compression "
                   << storage.compression);
      const auto path = dir / "layout.tif";
      write_tiff_layout(path, source, storage.tiled, storage.separate, storage.compression);
      // decode_picture and not open_picture: the platform layer could rescue a failed decoding
      // with an rgba8 picture and blur where the fault lies.
      Result<Picture> opened = decode_picture(path);
      ASSERT_TRUE(opened) << error_text(opened.error());
      EXPECT_EQ(opened->layout(), layout);
      EXPECT_TRUE(*opened == source);
    }
  }
}

TEST(OpenPicture, BilevelTiffIsGray8) {
  ScratchFolder dir;
  // 10 x 3, one bit a pixel, rows padded to whole bytes; 0 is white.
  const uint8_t rows[3][2] = {{0b10100000, 0b01000000}, {0xFF, 0xC0}, {0x00, 0x00}};
  for (const bool tiled : {false, true}) {
    SCOPED_TRACE(tiled ? "tiled" : "strips");
    const auto path = dir / "bilevel.tif";
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 10u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 3u);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t{1});
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t{1});
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    if (tiled) {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16u);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, 16u);
      // A row of a 16-pixel tile is 16 bits, the same two bytes as a row of the picture, so each
      // row can be copied whole. The columns and rows beyond the picture stay 0, which is white.
      std::vector<uint8_t> tile(2 * 16, 0);
      for (int r = 0; r < 3; ++r)
        std::memcpy(tile.data() + 2 * r, rows[r], 2);
      ASSERT_GE(TIFFWriteEncodedTile(tif, 0, tile.data(), static_cast<tmsize_t>(tile.size())), 0);
    } else {
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 3u);
      for (uint32_t r = 0; r < 3; ++r)
        ASSERT_GE(TIFFWriteScanline(tif, const_cast<uint8_t*>(rows[r]), r, 0), 0);
    }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
    Result<Picture> opened = decode_picture(path);
    ASSERT_TRUE(opened) << error_text(opened.error());
    ASSERT_EQ(opened->layout(), PixelLayout::gray8);
    ASSERT_EQ(opened->width(), 10u);
    for (uint32_t y = 0; y < 3; ++y) {
      for (uint32_t x = 0; x < 10; ++x) {
        // The leftmost pixel is the highest bit. Pixel 9 is in byte 1 and is shifted by 7 - 1 = 6,
        // which finds the 1 in 0b01000000.
        const bool black = (rows[y][x / 8] >> (7 - x % 8)) & 1;
        // In the file 1 is black, in gray8 black is 0, so the decoder has to invert the samples as
        // well as widen them.
        EXPECT_EQ(opened->row(y)[x], black ? 0 : 255) << x << ", " << y;
      }
    }
  }
}

TEST(DecodePictureBytes, JudgesBySignature) {
  Result<Picture> png =
      decode_picture_bytes(bytes_of(png_bytes(pattern(3, 2, PixelLayout::gray16))));
  ASSERT_TRUE(png);
  // 16-bit samples stay 16-bit; nothing is reduced to 8 on the way.
  EXPECT_EQ(png->layout(), PixelLayout::gray16);
  // No bytes means no signature, and there is no name to judge by, so this ends as an unknown
  // format and not as a damaged file.
  Result<Picture> nothing = decode_picture_bytes({});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(error_text(nothing.error()),
            "Couldn't read the picture: The picture's format isn't one that can be read.");
}

}  // namespace
}  // namespace tovik
