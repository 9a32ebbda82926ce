/*
 * Builds small pictures in a scratch folder, many with metadata spliced in, strips them with
 * strip_picture_metadata and compares what comes out. `stripped` serves the cases that must
 * succeed and `strip_error` the refusals; both write to "clean " plus the input's name. Because a
 * file already at the output path makes stripping fail, a loop that strips under one name has to
 * delete the output between rounds. Upright files are compared byte for byte with the parts they
 * were built from, turned ones with a picture the test orients itself.
 */
#include "core/picture/metadata_removal.hpp"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/picture/internal/orientation.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/picture/testing/streams.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::bytes_of;
using testing::exif_block;
using testing::exif_segment;
using testing::jpeg_bytes;
using testing::jpeg_parts;
using testing::jpeg_segment;
using testing::jpeg_with;
using testing::pattern;
using testing::plain_context;
using testing::png_bytes;
using testing::png_chunk;
using testing::png_chunks;
using testing::png_from_chunks;
using testing::read_all;
using testing::ScratchFolder;
using testing::write_all;

// Strips `input` written as `name` and gives the output's bytes; fails the test when stripping
// fails.
std::string stripped(const ScratchFolder& dir, const std::string& name, const std::string& input) {
  const auto source = dir / name;
  const auto output = dir / ("clean " + name);
  write_all(source, input);
  Result<std::filesystem::path> done = strip_picture_metadata(source, output, plain_context());
  // The text after << is evaluated only when the expectation fails, so error() is not asked of a
  // successful result.
  EXPECT_TRUE(done) << name << ": " << error_text(done.error());
  return read_all(output);
}

// The error stripping `input` written as `name` gives; checks that no output was written.
std::string strip_error(const ScratchFolder& dir, const std::string& name,
                        const std::string& input) {
  const auto source = dir / name;
  const auto output = dir / ("clean " + name);
  write_all(source, input);
  Result<std::filesystem::path> done = strip_picture_metadata(source, output, plain_context());
  // Tested before the result is looked at, so a failure that left a half-written file behind is
  // caught, not just an unexpected success.
  EXPECT_FALSE(std::filesystem::exists(output)) << name;
  if (done) {
    ADD_FAILURE() << name << " was stripped";
    // An empty sentence matches none of the expected ones, so the caller's comparison fails as
    // well.
    return {};
  }
  return error_text(done.error());
}

// EXPECT and a default Picture instead of ASSERT, because ASSERT can only be used in functions
// that return void. After a failure the caller goes on with an empty picture and its own
// comparison fails too.
Picture decoded(const std::string& bytes) {
  Result<Picture> picture = decode_picture_bytes(bytes_of(bytes));
  EXPECT_TRUE(picture) << error_text(picture.error());
  return picture ? *picture : Picture();
}

// The length is spelled out because the signature ends in a zero byte: 28 characters and the zero
// make 29. Built from the bare literal, the string would stop before that zero.
const std::string kXmp = jpeg_segment(
    0xE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29) + "<x:xmpmeta>Camera</x:xmpmeta>");
// The 11 letters, a zero, and the chunk number and count (1 of 1) make 14 bytes. The profile
// shares marker 0xE2 with the multi-picture index used below, so the marker alone can't decide
// what is kept.
const std::string kIcc = jpeg_segment(0xE2, std::string("ICC_PROFILE\0\x01\x01", 14) + "profile");
const std::string kApp12 = jpeg_segment(0xEC, "Ducky quality");
const std::string kIptc = jpeg_segment(0xED, std::string("Photoshop 3.0\0", 14) + "8BIM city");
const std::string kComment = jpeg_segment(0xFE, "taken at home");

TEST(StripPictureMetadata, JpegKeepsEverySegmentButTheMetadataAndEveryScanByte) {
  ScratchFolder dir;
  const std::string plain = jpeg_bytes(pattern(40, 24, PixelLayout::rgb8));
  // Orientation 1 is upright already, so the EXIF asks for no turn and the scan bytes can be
  // copied as they are.
  const std::string exif = exif_segment(exif_block(1));
  static const struct {
    const char* name;
    bool with_exif;
  } rows[] = {{"orientation1.jpg", true}, {"no-exif.jpg", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string input =
        jpeg_with(plain, (row.with_exif ? exif : "") + kXmp + kIcc + kApp12 + kIptc + kComment);
    const std::string out = stripped(dir, row.name, input);

    testing::JpegParts expected = jpeg_parts(input);
    // The expectation comes from the input itself with just the metadata segments erased, so the
    // order of the remaining segments is checked along with their bytes. In the row without EXIF
    // the first comparison matches nothing.
    std::erase_if(expected.segments, [&](const std::string& s) {
      return s == exif || s == kXmp || s == kApp12 || s == kIptc || s == kComment;
    });
    const testing::JpegParts got = jpeg_parts(out);
    EXPECT_EQ(got.segments, expected.segments);  // APP0, the colour profile and the tables stay
    EXPECT_EQ(got.scans, expected.scans);
    EXPECT_EQ(decoded(out), decoded(input));
  }
}

TEST(StripPictureMetadata, PhoneJpegLosesItsGpsFromTheWholeFile) {
  ScratchFolder dir;
  const std::string plain = jpeg_bytes(pattern(40, 24, PixelLayout::rgb8));
  const std::string thumbnail = jpeg_bytes(pattern(8, 6, PixelLayout::rgb8), 60);
  // The secondary picture after the main one's end carries EXIF and GPS of its own, and the
  // multi-picture index in APP2 points at it.
  const std::string secondary = jpeg_with(jpeg_bytes(pattern(16, 8, PixelLayout::rgb8)),
                                          exif_segment(exif_block(1, "WGS-84 second", thumbnail)));
  // Three letters, a zero and the four-byte big-endian TIFF header make the 8 bytes; a plain
  // literal would end at the first zero.
  const std::string mpf = jpeg_segment(0xE2, std::string("MPF\0MM\0*", 8) + "index");
  const std::string input =
      jpeg_with(plain, exif_segment(exif_block(1, "WGS-84 main", thumbnail)) + mpf + kIcc) +
      secondary;
  // Makes sure the text can be found in the input at all; otherwise the searches in the output
  // would pass without proving anything.
  ASSERT_NE(input.find("WGS-84"), std::string::npos);

  const std::string out = stripped(dir, "phone.jpg", input);
  EXPECT_EQ(out.find("WGS-84"), std::string::npos);
  EXPECT_EQ(out.find(thumbnail), std::string::npos);
  EXPECT_EQ(out.find("MPF"), std::string::npos);
  // The strictest check: nothing of the secondary picture is left after the main one's end marker,
  // and the colour profile, which came after the index, is still there.
  EXPECT_EQ(out, jpeg_with(plain, kIcc));
}

TEST(StripPictureMetadata, JpegFillBytesAreSkippedAndMetadataAfterTheScanGoes) {
  ScratchFolder dir;
  const std::string plain = jpeg_bytes(pattern(24, 16, PixelLayout::rgb8));
  // Fill before a table segment, before a comment, before the scan and before the end marker;
  // metadata after the scan goes as well.
  std::string input = plain;
  // The last two bytes are the end marker, so the comment, the XMP and two fill bytes land between
  // the scan data and that marker.
  input.insert(input.size() - 2, kComment + kXmp + "\xFF\xFF");
  const size_t scan = input.find("\xFF\xDA");
  input.insert(scan, "\xFF");
  // Bytes 0 to 3 are the start marker and APP0's marker; bytes 4 and 5 hold APP0's length, which
  // counts itself. The segment therefore ends at 4 + length: a length of 16 gives 20. The casts
  // keep a byte above 0x7F from turning negative. The insertions above lie further back and don't
  // move these bytes.
  const size_t after_app0 = 4 + ((uint8_t(input[4]) << 8) | uint8_t(input[5]));
  // kComment starts with its own 0xFF, so three of them stand before the marker's code. The output
  // must equal `plain`, which means that fill is dropped, not copied.
  input.insert(after_app0, "\xFF\xFF" + kComment);
  EXPECT_EQ(stripped(dir, "fill.jpg", input), plain);
}

TEST(StripPictureMetadata, TurnedJpegIsEncodedUprightAtQuality95) {
  ScratchFolder dir;
  static const struct {
    uint32_t width, height;
    uint16_t orientation;
    bool copied;  // a turn that changes nothing keeps the file's own bytes
  } rows[] = {{48, 32, 6, false}, {48, 32, 3, false}, {1, 1, 6, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + "x" + std::to_string(row.orientation));
    const std::string plain = jpeg_bytes(pattern(row.width, row.height, PixelLayout::rgb8));
    const std::string input = jpeg_with(plain, exif_segment(exif_block(row.orientation)));
    const std::string out = stripped(dir, "turned.jpg", input);
    // The rows share one name, and the next round would be refused if this output were still
    // there.
    std::filesystem::remove(dir / "clean turned.jpg");
    if (row.copied) {
      EXPECT_EQ(out, plain);
      continue;
    }
    // Orienting the decoded plain file and encoding it at 95 must give the very same bytes, which
    // pins the quality and shows that the picture was decoded and encoded just once. Orientation 6
    // turns 48 x 32 into 32 x 48; 3 keeps the size, yet still needs encoding.
    Result<Picture> upright = orient_picture(decoded(plain), static_cast<uint8_t>(row.orientation));
    ASSERT_TRUE(upright);
    EXPECT_EQ(out, testing::jpeg_bytes(*upright, 95));
    EXPECT_EQ(out.find("Exif"), std::string::npos);
  }
}

// An Orientation stored as any integer type turns the picture when it opens, and the metadata
// tool, leaving the EXIF out, writes the picture upright.
TEST(StripPictureMetadata, OrientationOfAnyIntegerTypeIsHonoured) {
  ScratchFolder dir;
  const Picture stored = pattern(300, 200, PixelLayout::rgb8);
  const std::string plain_jpeg = jpeg_bytes(stored);
  // JPEG loses detail, so the JPEG rounds are measured against what the plain file decodes to, not
  // against `stored`.
  const Picture stored_jpeg = decoded(plain_jpeg);
  static const struct {
    const char* name;
    uint16_t type;
  } types[] = {{"BYTE", 1}, {"SHORT", 3}, {"LONG", 4}, {"SBYTE", 6}, {"SSHORT", 8}, {"SLONG", 9}};
  for (const auto& type : types) {
    for (const bool png : {false, true}) {
      SCOPED_TRACE(std::string(type.name) + (png ? " in a PNG" : " in a JPEG"));
      const std::string exif = exif_block(6, {}, {}, type.type);
      std::string input;
      if (png) {
        auto chunks = png_chunks(png_bytes(stored));
        // Right after IHDR, so the orientation is known before the pixel data begins.
        chunks.insert(chunks.begin() + 1, {"eXIf", exif});
        input = png_from_chunks(chunks);
      } else {
        input = jpeg_with(plain_jpeg, exif_segment(exif));
      }
      const std::string name = png ? "turned.png" : "turned.jpg";
      write_all(dir / name, input);
      Result<Picture> opened = open_picture(dir / name);
      ASSERT_TRUE(opened) << error_text(opened.error());
      Result<Picture> upright = orient_picture(png ? stored : stored_jpeg, 6);
      ASSERT_TRUE(upright);
      EXPECT_EQ(*opened, *upright);
      Result<PictureSize> size = read_picture_size(dir / name);
      ASSERT_TRUE(size) << error_text(size.error());
      // Stored as 300 x 200; orientation 6 is a quarter turn, so the header must report 200 x 300,
      // the same as the opened picture.
      EXPECT_EQ(size->width, 200u);
      EXPECT_EQ(size->height, 300u);

      const std::string out = stripped(dir, name, input);
      std::filesystem::remove(dir / ("clean " + name));
      EXPECT_EQ(out.find(png ? "eXIf" : "Exif"), std::string::npos);
      const Picture cleaned = decoded(out);
      ASSERT_EQ(cleaned.width(), 200u);
      ASSERT_EQ(cleaned.height(), 300u);
      // PNG is lossless, so the pixels can be compared directly. The JPEG has been through a
      // second lossy encoding, so its bytes are compared with the same encoding made here.
      if (png) {
        EXPECT_EQ(cleaned, *upright);
      } else {
        EXPECT_EQ(out, testing::jpeg_bytes(*upright, 95));
      }
    }
  }
}

TEST(StripPictureMetadata, DamagedJpegGivesTheSentenceAndNoFile) {
  ScratchFolder dir;
  const std::string plain = jpeg_bytes(pattern(24, 16, PixelLayout::rgb8));
  const size_t scan = plain.find("\xFF\xDA");
  // In turn: the file stops before the scan begins; it loses its last 40 bytes, end marker
  // included; a zero byte stands where a marker is due; a comment states length 1, although the
  // length field alone takes 2; nothing follows the start marker.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"before-scan.jpg", plain.substr(0, scan)},
      {"in-scan.jpg", plain.substr(0, plain.size() - 40)},
      {"no-marker.jpg", jpeg_with(plain, std::string("\0", 1))},
      {"short-length.jpg", jpeg_with(plain, std::string("\xFF\xFE\x00\x01", 4))},
      {"only-start.jpg", "\xFF\xD8"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(strip_error(dir, row.name, row.bytes), "The JPEG file is damaged.") << row.name;
  }
}

TEST(StripPictureMetadata, PngKeepsEveryChunkButTheMetadataByteForByte) {
  ScratchFolder dir;
  const auto chunks = png_chunks(png_bytes(pattern(12, 9, PixelLayout::rgba8)));
  ASSERT_EQ(chunks.front().first, "IHDR");
  // Lengths are given because the data holds zero bytes. In iTXt five of them follow the keyword:
  // its terminator, the compression flag and method, and the ends of an empty language tag and an
  // empty translated keyword, so 5 + 5 + 4 = 14.
  const std::string removed = png_chunk("tEXt", std::string("Author\0me", 9)) +
                              png_chunk("iTXt", std::string("Place\0\0\0\0\0home", 14)) +
                              png_chunk("zTXt", std::string("Note\0\0x", 7)) +
                              png_chunk("tIME", std::string("\x07\xEA\x0C\x10\x0C\x00\x00", 7)) +
                              png_chunk("eXIf", exif_block(1, "WGS-84"));
  // A chunk whose CRC is wrong is copied unchanged all the same.
  std::string bad_crc = png_chunk("prVt", "private");
  // Flipping the lowest bit of the last byte spoils the CRC, which closes the chunk, and leaves
  // length, type and data intact.
  bad_crc.back() = static_cast<char>(bad_crc.back() ^ 1);
  const std::string kept = png_chunk("sRGB", std::string("\0", 1)) + bad_crc;

  const std::string header = png_from_chunks({chunks.front()});
  // png_from_chunks starts with the 8-byte signature, which `header` already has, so it is cut off
  // here.
  const std::string rest = png_from_chunks({chunks.begin() + 1, chunks.end()}).substr(8);
  // The metadata sits between IHDR and chunks that stay, so its removal has to close the gap. The
  // text after IEND belongs to no chunk and is missing from the expected output.
  const std::string input = header + removed + kept + rest + "trailing bytes";
  EXPECT_EQ(stripped(dir, "text.png", input), header + kept + rest);
}

TEST(StripPictureMetadata, TurnedPngIsWrittenUpright) {
  ScratchFolder dir;
  static const struct {
    uint32_t width, height;
    bool copied;
  } rows[] = {{12, 8, false}, {1, 1, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.width);
    const Picture picture = pattern(row.width, row.height, PixelLayout::rgba8);
    auto chunks = png_chunks(png_bytes(picture));
    // Taken before the eXIf chunk goes in, so it is the exact file a plain copy must give.
    const std::string plain = png_from_chunks(chunks);
    chunks.insert(chunks.begin() + 1, {"eXIf", exif_block(6)});
    const std::string out = stripped(dir, "turned.png", png_from_chunks(chunks));
    std::filesystem::remove(dir / "clean turned.png");
    if (row.copied) {
      EXPECT_EQ(out, plain);
      continue;
    }
    EXPECT_EQ(out.find("eXIf"), std::string::npos);
    Result<Picture> upright = orient_picture(picture, 6);
    ASSERT_TRUE(upright);
    // Pixels are compared, not bytes: how the upright PNG is compressed is left open.
    EXPECT_EQ(decoded(out), *upright);
  }
}

TEST(StripPictureMetadata, DamagedPngGivesTheSentenceAndNoFile) {
  ScratchFolder dir;
  auto chunks = png_chunks(png_bytes(pattern(12, 9, PixelLayout::rgb8)));
  const std::string plain = png_from_chunks(chunks);
  // `plain` is already built, so this changes just bad-data.png: its chunk structure is in order
  // and the fault shows up when the pixels are inflated.
  for (auto& [type, data] : chunks) {
    if (type == "IDAT") data = "not deflate data";
  }
  // An empty IEND is 12 bytes: length, type and CRC. long-chunk.png puts in its place a chunk that
  // claims 1000 bytes and has 8; no-end.png simply loses it; five.png stops inside the 8-byte
  // signature.
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"long-chunk.png", plain.substr(0, plain.size() - 12) + testing::be32(1000) + "IDATxxxxxxxx"},
      {"five.png", "\x89PNG\r"},
      {"bad-data.png", png_from_chunks(chunks)},
      {"no-end.png", plain.substr(0, plain.size() - 12)},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(strip_error(dir, row.name, row.bytes), "The PNG file is damaged.") << row.name;
  }
}

TEST(StripPictureMetadata, OtherFilesAreSavedAgainOrRefused) {
  ScratchFolder dir;
  const Picture picture = pattern(10, 6, PixelLayout::rgb8);
  // A PNG named .jpg becomes a real JPEG, a JPEG named .png a real PNG.
  std::string out = stripped(dir, "photo.jpg", png_bytes(picture));
  EXPECT_TRUE(out.starts_with("\xFF\xD8\xFF"));
  EXPECT_EQ(decoded(out).width(), picture.width());
  out = stripped(dir, "photo.png", jpeg_bytes(picture));
  EXPECT_TRUE(out.starts_with("\x89PNG"));

  ASSERT_TRUE(save_picture(picture, dir / "a.tiff", Format::tiff, {}));
  ASSERT_TRUE(strip_picture_metadata(dir / "a.tiff", dir / "clean a.tiff", plain_context()));
  Result<Picture> tiff = open_picture(dir / "clean a.tiff");
  ASSERT_TRUE(tiff) << error_text(tiff.error());
  // TIFF is decoded and saved again, and the pixels must survive that unchanged.
  EXPECT_EQ(*tiff, picture);

  for (const char* name : {"drawing.svg", "paper.pdf", "noextension"}) {
    EXPECT_EQ(strip_error(dir, name, "<svg/>"), "Unsupported picture.") << name;
  }
  // Called directly because strip_error would create the input first.
  Result<std::filesystem::path> missing =
      strip_picture_metadata(dir / "gone.jpg", dir / "clean gone.jpg", plain_context());
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "Couldn't read gone.jpg.");
}

TEST(StripPictureMetadata, NeverReplacesAFileAtTheOutputPath) {
  ScratchFolder dir;
  write_all(dir / "a.jpg", jpeg_bytes(pattern(8, 8, PixelLayout::rgb8)));
  write_all(dir / "taken.jpg", "someone else's");
  Result<std::filesystem::path> done =
      strip_picture_metadata(dir / "a.jpg", dir / "taken.jpg", plain_context());
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().kind(), CoreError::Kind::Io);
  // Refusing isn't enough: the file that was there must keep its contents.
  EXPECT_EQ(read_all(dir / "taken.jpg"), "someone else's");
}

}  // namespace
}  // namespace tovik
