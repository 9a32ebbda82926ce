#include "core/picture/open_picture.hpp"

#include <cstring>
#include <filesystem>

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/heif.hpp"
#include "core/picture/internal/test_pictures.hpp"
#include "core/picture/internal/test_streams.hpp"
#include "core/picture/orientation.hpp"
#include "core/picture/save_picture.hpp"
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
  Result<Picture> upright = decode_picture_bytes(bytes_of(plain));
  ASSERT_TRUE(upright);
  for (uint16_t o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    const auto path = dir / ("o" + std::to_string(o) + ".jpg");
    write_all(path, jpeg_with_orientation(plain, o));
    Result<Picture> opened = open_picture(path);
    ASSERT_TRUE(opened) << error_text(opened.error());
    EXPECT_EQ(opened->width(), o >= 5 ? 32u : 48u);
    Result<Picture> want = orient_picture(*upright, static_cast<uint8_t>(o));
    EXPECT_TRUE(*opened == *want);
  }
}

TEST(OpenPicture, OrientationOfPngWebpAndTiff) {
  ScratchFolder dir;
  const Picture source = pattern(6, 4, PixelLayout::rgb8);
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
  const size_t webp_size = WebPEncodeLosslessRGB(source.pixels().data(), 6, 4, 18, &webp);
  ASSERT_GT(webp_size, 0u);
  WebPData image{webp, webp_size}, exif_data;
  const std::string exif = exif_block(6);
  exif_data = {reinterpret_cast<const uint8_t*>(exif.data()), exif.size()};
  WebPMux* mux = WebPMuxCreate(&image, 1);
  ASSERT_EQ(WebPMuxSetChunk(mux, "EXIF", &exif_data, 1), WEBP_MUX_OK);
  WebPData assembled;
  ASSERT_EQ(WebPMuxAssemble(mux, &assembled), WEBP_MUX_OK);
  write_all(dir / "o.webp",
            std::string(reinterpret_cast<const char*>(assembled.bytes), assembled.size));
  WebPDataClear(&assembled);
  WebPMuxDelete(mux);
  WebPFree(webp);

  // TIFF: the Orientation tag.
  ASSERT_TRUE(picture_internal::write_tiff(source, dir / "o.tif"));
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
  GifFreeMapObject(map);

  Result<Picture> opened = open_picture(path);
  ASSERT_TRUE(opened) << error_text(opened.error());
  ASSERT_EQ(opened->width(), 4u);
  ASSERT_EQ(opened->layout(), PixelLayout::rgba8);
  for (uint32_t y = 0; y < 4; ++y) {
    for (uint32_t x = 0; x < 4; ++x) {
      const bool covered = x >= 1 && x <= 2 && y >= 1 && y <= 2;
      const uint8_t* p = opened->row(y).data() + 4 * x;
      EXPECT_EQ(p[3], covered ? 255 : 0) << x << ", " << y;
      if (covered) {
        EXPECT_EQ(p[0], 255);
      }
    }
  }
}

TEST(OpenPicture, FirstFrameOfAnimatedWebp) {
  const Picture first = pattern(8, 6, PixelLayout::rgba8);
  const Picture second = *orient_picture(first, 3);
  WebPAnimEncoderOptions options;
  ASSERT_TRUE(WebPAnimEncoderOptionsInit(&options));
  WebPAnimEncoder* encoder = WebPAnimEncoderNew(8, 6, &options);
  WebPConfig config;
  ASSERT_TRUE(WebPConfigInit(&config));
  config.lossless = 1;
  int timestamp = 0;
  for (const Picture* frame : {&first, &second}) {
    WebPPicture pic;
    WebPPictureInit(&pic);
    pic.width = 8;
    pic.height = 6;
    pic.use_argb = 1;
    WebPPictureImportRGBA(&pic, frame->pixels().data(), 32);
    ASSERT_TRUE(WebPAnimEncoderAdd(encoder, &pic, timestamp, &config));
    WebPPictureFree(&pic);
    timestamp += 100;
  }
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
  std::string fctl =
      be32(0) + be32(5) + be32(5) + be32(0) + be32(0) + std::string("\0\x01\0\x0a\0\0", 6);
  std::string png = "\x89PNG\r\n\x1A\n";
  for (const auto& [type, data] : first_chunks) {
    if (type == "IEND") {
      std::string fctl2 = be32(1) + fctl.substr(4);
      png += png_chunk("fcTL", fctl2);
      for (const auto& [t2, d2] : second_chunks) {
        if (t2 == "IDAT") png += png_chunk("fdAT", be32(2) + d2);
      }
    }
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
  std::filesystem::rename(dir / "x.heic", dir / "x.png");
  Result<Picture> opened = open_picture(dir / "x.png");
  ASSERT_TRUE(opened) << error_text(opened.error());
  EXPECT_EQ(opened->layout(), PixelLayout::rgba8);
  EXPECT_EQ(opened->width(), 16u);
}

TEST(OpenPicture, AvifOpensAsRgba) {
  ScratchFolder dir;
  ASSERT_TRUE(save_picture(pattern(16, 8, PixelLayout::rgb8), dir / "x.avif", Format::avif, {}));
  Result<Picture> opened = open_picture(dir / "x.avif");
  ASSERT_TRUE(opened) << error_text(opened.error());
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
    EXPECT_EQ(error_text(opened.error()), row.message);
  }
}

TEST(OpenPicture, MissingFiles) {
  ScratchFolder dir;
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
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((dir / "pipe.svg").c_str(), 0600), 0);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> opened = open_picture(dir / row.name);
    ASSERT_FALSE(opened);
    EXPECT_EQ(error_text(opened.error()), row.message);
  }
}

TEST(DecodePictureBytes, JudgesBySignature) {
  Result<Picture> png =
      decode_picture_bytes(bytes_of(png_bytes(pattern(3, 2, PixelLayout::gray16))));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->layout(), PixelLayout::gray16);
  Result<Picture> nothing = decode_picture_bytes({});
  ASSERT_FALSE(nothing);
  EXPECT_EQ(error_text(nothing.error()),
            "Couldn't read the picture: The picture's format isn't one that can be read.");
}

}  // namespace
}  // namespace tovik
