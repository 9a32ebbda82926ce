/*
 * Builds small PDFs in a scratch folder, runs the compressor or the metadata remover on them and
 * inspects the files that come out. Pictures carry a private /Tag entry, by which write_images_pdf
 * and tagged_images match each stream before and after a run. Stored bytes are compared directly,
 * so an untouched picture must be identical and not merely look alike. Other tests cover the
 * rendered look, cancelling, an output name already taken and a missing source.
 */
#include "core/pdf/compress_pdf_images.hpp"

#include <cmath>
#include <map>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include "core/pdf/internal/new_pdf.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/pdf/testing/pdf_checks.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::ScratchFolder;

using namespace pdf_testing;
namespace fs = std::filesystem;

// The default token can never be stopped, so a test that doesn't cancel may leave it out. Progress
// goes to a function that ignores it.
TaskContext context_for(Squeeze squeeze, std::stop_token token = {}) {
  OutputSettings settings;
  settings.squeeze = squeeze;
  return TaskContext(std::make_shared<const OutputSettings>(settings), token,
                     std::make_shared<const ProgressFn>([](double) {}));
}

// A photo-like picture: smooth colour fields with fine grain, which JPEG at 95 stores large.
Picture photo(uint32_t width, uint32_t height, PixelLayout layout = PixelLayout::rgb8) {
  auto picture = Picture::blank(width, height, layout);
  const uint32_t channels = channel_count(layout);
  // A fixed seed gives the same pixels on every run, so the JPEG sizes the tests depend on don't
  // vary.
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < height; ++y) {
    auto row = picture->row(y);
    for (uint32_t x = 0; x < width; ++x) {
      for (uint32_t c = 0; c < channels; ++c) {
        // Unsigned arithmetic wraps at 32 bits, which is well defined and keeps the sequence
        // repeatable.
        seed = seed * 1664525 + 1013904223;
        // The wave spans 28 to 228 and the top four bits of seed add 0 to 15, so values reach 243
        // at most and the clamp doesn't flatten the grain. The factor c + 1 gives each channel its
        // own wavelength.
        const double base = 128 + 100 * std::sin((x * (c + 1) + y * 2) / 97.0);
        row[x * channels + c] = static_cast<uint8_t>(std::clamp(base + (seed >> 28), 0.0, 255.0));
      }
    }
  }
  return std::move(*picture);
}

// Returned as a string so that it can serve as a PDF stream's data and be compared directly with
// the bytes read back.
std::string jpeg_of(const Picture& picture, uint8_t quality = 95) {
  auto bytes = encode_jpeg(picture, quality);
  return std::string(bytes->begin(), bytes->end());
}

// The image streams of a PDF by their /Tag name: dictionary and stored bytes.
struct Stored {
  QPDFObjectHandle dict;
  std::string data;
};
// Streams without a /Tag, such as page contents, are skipped. Tags must differ within one PDF,
// since a repeated one would overwrite the earlier entry.
std::map<std::string, Stored> tagged_images(const fs::path& pdf) {
  QPDF q;
  q.processFile(pdf.c_str());
  std::map<std::string, Stored> out;
  for (auto& object : q.getAllObjects()) {
    if (!object.isStream() || !object.getDict().hasKey("/Tag")) continue;
    // The raw data still has its filter on, so it is the JPEG file as stored and not decoded
    // samples.
    auto data = object.getRawStreamData();
    // The dictionary is copied because q ends with this function, while the tests go on reading
    // direct values such as /Width.
    out[object.getDict().getKey("/Tag").getName()] = {
        object.getDict().shallowCopy(),
        std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize())};
  }
  return out;
}

// A one-page PDF drawing each image side by side; `extra` entries go into each image's
// dictionary after the usual ones.
struct Image {
  std::string tag;
  std::string jpeg;
  uint32_t width, height;
  std::string space = "DeviceRGB";
  PdfDict extra = {};
  // A bare name by default; a test may pass an array instead, which the compressor treats as a
  // different case.
  PdfValue filter = pdf_name("DCTDecode");
};
void write_images_pdf(const fs::path& path, const std::vector<Image>& images) {
  NewPdf pdf;
  // The page must name its parent before the page tree is written, so the number is reserved
  // first.
  const uint32_t root = pdf.reserve();
  PdfDict xobjects;
  std::string contents;
  for (size_t i = 0; i < images.size(); ++i) {
    const Image& image = images[i];
    PdfDict dict{{"Type", pdf_name("XObject")},
                 {"Subtype", pdf_name("Image")},
                 {"Width", image.width},
                 {"Height", image.height},
                 {"ColorSpace", pdf_name(image.space)},
                 {"BitsPerComponent", 8},
                 {"Filter", image.filter},
                 {"Tag", pdf_name(image.tag)}};
    for (size_t k = 0; k < image.extra.size(); ++k)
      dict.set(image.extra.key(k), image.extra.value(k));
    const std::string name = "Im" + std::to_string(i);
    xobjects.set(name, PdfRef{pdf.add(PdfStream{dict, image.jpeg})});
    // An image fills a unit square, so the matrix scales it to 100 by 100 and moves image i to x =
    // 100 * i. q and Q keep one image's matrix from adding to the next.
    contents += "q 100 0 0 100 " + std::to_string(i * 100) + " 0 cm /" + name + " Do Q\n";
  }
  const uint32_t stream = pdf.add(PdfStream{{}, contents});
  const PdfRef page{pdf.add(PdfDict{{"Type", pdf_name("Page")},
                                    {"Parent", PdfRef{root}},
                                    {"Contents", PdfRef{stream}},
                                    {"Resources", PdfDict{{"XObject", xobjects}}},
                                    {"MediaBox", PdfArray{0, 0, 100 * images.size(), 100}}})};
  // ASSERT_TRUE returns from this helper alone, which is why it gives void; the calling test
  // carries on after a failure.
  ASSERT_TRUE(finish_pdf(std::move(pdf), root, {page}, path));
}

TEST(CompressPdfImages, SqueezeLevels) {
  EXPECT_EQ(squeeze_target(Squeeze::light).longest_side, 2400u);
  EXPECT_EQ(squeeze_target(Squeeze::light).quality, 80);
  EXPECT_EQ(squeeze_target(Squeeze::medium).longest_side, 1800u);
  EXPECT_EQ(squeeze_target(Squeeze::medium).quality, 65);
  EXPECT_EQ(squeeze_target(Squeeze::strong).longest_side, 1300u);
  EXPECT_EQ(squeeze_target(Squeeze::strong).quality, 45);
}

TEST(CompressPdfImages, ShrinksPhotosAndLeavesTheRestAlone) {
  ScratchFolder dir;
  const std::string big = jpeg_of(photo(2000, 1000));
  const std::string small = jpeg_of(photo(60, 40));
  // Below this size the compressor would skip the picture, and the checks on its shrinking would
  // fail for the wrong reason.
  ASSERT_GT(big.size(), 60000u);
  const std::string gray = jpeg_of(photo(900, 900, PixelLayout::gray8));
  ASSERT_GT(gray.size(), 60000u);
  const std::string cmyk_like = big;  // stored bytes stay whatever the colour space claims
  const fs::path source = dir / "photos.pdf";
  // The first two pictures qualify. Each of the others misses one condition: size, soft mask,
  // colour key mask, colour space, or a filter written as a bare name. For the soft mask the key's
  // presence is enough, so what its reference names doesn't matter.
  write_images_pdf(
      source,
      {{"Photo", big, 2000, 1000, "DeviceRGB", {{"Decode", PdfArray{0, 1, 0, 1, 0, 1}}}},
       {"Gray", gray, 900, 900, "DeviceGray", {{"DecodeParms", PdfDict{{"ColorTransform", 1}}}}},
       {"Small", small, 60, 40},
       {"Masked", big, 2000, 1000, "DeviceRGB", {{"SMask", PdfRef{2}}}},
       {"KeyMasked", big, 2000, 1000, "DeviceRGB", {{"Mask", PdfArray{0, 10, 0, 10, 0, 10}}}},
       {"Cmyk", cmyk_like, 2000, 1000, "DeviceCMYK"},
       {"Arrayed", big, 2000, 1000, "DeviceRGB", {}, PdfArray{pdf_name("DCTDecode")}}});
  const fs::path output = dir / "photos compressed.pdf";
  ASSERT_TRUE(compress_pdf_images(source, output, context_for(Squeeze::medium)));
  EXPECT_LT(fs::file_size(output), fs::file_size(source));
  EXPECT_EQ(qpdf_check(output).status, 0) << qpdf_check(output).output;

  auto images = tagged_images(output);
  // Stops here if a picture is missing, since looking up an absent tag in the map would create an
  // empty entry.
  ASSERT_EQ(images.size(), 7u);
  Stored& photo_out = images["/Photo"];
  // Medium allows 1800, so 2000 by 1000 is scaled by 0.9 to 1800 by 900.
  EXPECT_EQ(photo_out.dict.getKey("/Width").getIntValue(), 1800);
  EXPECT_EQ(photo_out.dict.getKey("/Height").getIntValue(), 900);
  EXPECT_LT(photo_out.data.size(), big.size());
  // The new samples mean what the old ones did, so the Decode array still applies.
  EXPECT_TRUE(photo_out.dict.hasKey("/Decode"));
  auto decoded = decode_picture_bytes(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(photo_out.data.data()), photo_out.data.size()));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->layout(), PixelLayout::rgb8);

  // At 900 pixels square this one is under the limit, so it is re-encoded without resizing, and it
  // must stay one channel to match its DeviceGray space.
  Stored& gray_out = images["/Gray"];
  EXPECT_LT(gray_out.data.size(), gray.size());
  EXPECT_FALSE(gray_out.dict.hasKey("/DecodeParms"));
  auto gray_decoded = decode_picture_bytes(std::span<const uint8_t>(
      reinterpret_cast<const uint8_t*>(gray_out.data.data()), gray_out.data.size()));
  ASSERT_TRUE(gray_decoded);
  EXPECT_EQ(gray_decoded->layout(), PixelLayout::gray8);
  EXPECT_EQ(gray_decoded->width(), 900u);

  const struct {
    const char* tag;
    const std::string& original;
  } untouched[] = {{"/Small", small},
                   {"/Masked", big},
                   {"/KeyMasked", big},
                   {"/Cmyk", cmyk_like},
                   {"/Arrayed", big}};
  for (const auto& u : untouched) {
    EXPECT_EQ(images[u.tag].data, u.original) << u.tag;
    // The expected width follows from the bytes: 60 for the small picture and 2000 for those made
    // from the big one.
    EXPECT_EQ(images[u.tag].dict.getKey("/Width").getIntValue(), u.original == small ? 60 : 2000)
        << u.tag;
  }
}

TEST(CompressPdfImages, LooksTheSameAfterwards) {
  if (!init_pdfium_once()) GTEST_SKIP() << "no PDF renderer";
  ScratchFolder dir;
  const fs::path source = dir / "one.pdf";
  // 1500 pixels exceeds strong's 1300, so this covers shrinking and the lowest quality together.
  write_images_pdf(source, {{"Photo", jpeg_of(photo(1500, 1500)), 1500, 1500}});
  const fs::path output = dir / "one compressed.pdf";
  ASSERT_TRUE(compress_pdf_images(source, output, context_for(Squeeze::strong)));
  auto before = render_pdf_page(source, 0, 200);
  auto after = render_pdf_page(output, 0, 200);
  ASSERT_TRUE(before && after);
  // The loop indexes both pictures with one counter, so their sizes must agree first.
  ASSERT_EQ(before->pixels().size(), after->pixels().size());
  double total = 0;
  for (size_t i = 0; i < before->pixels().size(); ++i) {
    total += std::abs(before->pixels()[i] - after->pixels()[i]);
  }
  // The mean difference per stored byte must stay under 6 levels of 255, about 2.4 percent; a
  // swapped channel order or a shifted picture would be expected to raise it.
  EXPECT_LT(total / static_cast<double>(before->pixels().size()), 6.0);
}

TEST(CompressPdfImages, WithoutPhotosTheSourceIsCopied) {
  ScratchFolder dir;
  const fs::path source = dir / "plain.pdf";
  write_pages_pdf(source, {{"BT /F1 12 Tf 72 700 Td (Only text) Tj ET"}});
  const fs::path output = dir / "plain compressed.pdf";
  ASSERT_TRUE(compress_pdf_images(source, output, context_for(Squeeze::strong)));
  // Either outcome is allowed: a rewritten file is used only when strictly smaller, so equal sizes
  // mean the source was copied and the bytes must match.
  ASSERT_LE(fs::file_size(output), fs::file_size(source));
  if (fs::file_size(output) == fs::file_size(source)) {
    EXPECT_EQ(read_file(output), read_file(source));
  }
  EXPECT_EQ(qpdf_check(output).status, 0);
}

TEST(CompressPdfImages, CancelledWritesNothing) {
  ScratchFolder dir;
  const fs::path source = dir / "plain.pdf";
  write_blank_pdf(source, 2);
  std::stop_source stop;
  // Stopping before the call makes the loop give up at its first object.
  stop.request_stop();
  auto result =
      compress_pdf_images(source, dir / "out.pdf", context_for(Squeeze::medium, stop.get_token()));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is_cancelled());
  // The source is the single entry left, so no temporary file stayed behind either.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CompressPdfImages, NeverReplacesAnExistingFile) {
  ScratchFolder dir;
  const fs::path source = dir / "plain.pdf";
  write_blank_pdf(source, 1);
  write_file(dir / "taken.pdf", "mine");
  auto result = compress_pdf_images(source, dir / "taken.pdf", context_for(Squeeze::medium));
  ASSERT_FALSE(result);
  EXPECT_EQ(read_file(dir / "taken.pdf"), "mine");
  // Two entries, the source and the taken file: the refused run left nothing beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(StripPdfMetadata, RemovesInfoAndXmp) {
  ScratchFolder dir;
  const fs::path source = dir / "meta.pdf";
  const std::string xmp = "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF/></x:xmpmeta>";
  // Objects are numbered from 1 in this order, so 4 is the metadata stream and 5 the information
  // dictionary.
  write_raw_pdf(source, {"<< /Type /Catalog /Pages 2 0 R /Metadata 4 0 R >>",
                         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
                         stream_object("/Type /Metadata /Subtype /XML", xmp),
                         "<< /Title (Secret plans) /Author (Someone) >>"});
  // Name the information dictionary from the trailer.
  std::string bytes = read_file(source);
  // 11 is the length of "/Root 1 0 R". The trailer follows the objects and their offset table in a
  // plain PDF, so the added text moves no recorded offset.
  bytes.replace(bytes.find("/Root 1 0 R"), 11, "/Root 1 0 R /Info 5 0 R");
  write_file(source, bytes);

  const fs::path output = dir / "meta clean.pdf";
  ASSERT_TRUE(strip_pdf_metadata(source, output));
  EXPECT_EQ(qpdf_check(output).status, 0) << qpdf_check(output).output;
  QPDF q;
  q.processFile(output.c_str());
  EXPECT_FALSE(q.getTrailer().hasKey("/Info"));
  EXPECT_FALSE(q.getRoot().hasKey("/Metadata"));
  EXPECT_EQ(q.getAllPages().size(), 1u);
  // Streams are written as they were stored, and the XMP went in as plain text, so a leftover
  // would show up in a search of the raw bytes.
  const std::string written = read_file(output);
  EXPECT_EQ(written.find("xmpmeta"), std::string::npos);
  EXPECT_EQ(written.find("Secret plans"), std::string::npos);
  EXPECT_EQ(written.substr(0, 8), "%PDF-1.7");

  // Without either, still a copy of its pages.
  ASSERT_TRUE(strip_pdf_metadata(output, dir / "again.pdf"));
  EXPECT_EQ(qpdf_check(dir / "again.pdf").status, 0);

  auto missing = strip_pdf_metadata(dir / "none.pdf", dir / "x.pdf");
  ASSERT_FALSE(missing);
  // rfind with position 0 tests the beginning only; what follows the colon may vary. The message
  // names the file without its folder.
  EXPECT_EQ(error_text(missing.error()).rfind("Couldn't open none.pdf: ", 0), 0u);
}

}  // namespace
}  // namespace tovik
