// Hostile PDFs on the renderer's roads: files made to cost far more memory or time than their
// size suggests, to crash the page walk, or to make an open wait for good. Each road runs in a
// child process, so that its peak resident size and processor time are measured apart from the
// rest of the tests, and the child then asks the renderer for an ordinary page to show that it
// still answers.
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <sys/stat.h>

#include "core/pdf/internal/draw_budget.hpp"
#include "core/pdf/internal/object_streams.hpp"
#include "core/pdf/internal/page_images.hpp"
#include "core/pdf/internal/page_tree.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/pdf/testing/pdf_checks.hpp"
#include "core/testing/child_run.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using namespace pdf_testing;
using testing::ScratchFolder;
namespace fs = std::filesystem;

#define REQUIRE_RENDERER()                                             \
  if (!init_pdfium_once()) {                                           \
    GTEST_SKIP() << "no PDF renderer: " << init_pdfium_once().error(); \
  }

// Unbounded, the renderer holds about 2.5 bytes for each decoded one and takes seconds for each
// 256 MiB; refused, a bomb costs qpdf's structure and a counting decoder, far under these (the
// sanitizers' shadow included). The deep tree's ten megabytes cost qpdf's reading of its 100,000
// objects, as its own tool takes: more, but bounded by the file's size.
constexpr long kBombGrowthKib = 64 * 1024;
constexpr double kBombCpuSeconds = 4;
constexpr long kDeepGrowthKib = 192 * 1024;
constexpr double kDeepCpuSeconds = 20;
// Processor time, not the clock's, for every child.
constexpr rlim_t kCpuLimit = 60;

// 512 MiB of spaces as zlib data of about a thousandth of that, made a block at a time so that
// the test never holds the decoded bytes either: four times what a page may decode, so that an
// unbounded renderer's cost stands well clear of the bounds above.
std::string flate_bomb() {
  return deflated_spaces("", pdf_internal::kMaxPageDecoded * 4);
}

std::string bomb_stream(const std::string& entries, const std::string& bomb,
                        const char* filter = "/FlateDecode") {
  return stream_object(entries + " /Filter " + filter, bomb);
}

const char kCatalog[] = "<< /Type /Catalog /Pages 2 0 R >>";
const char kOnePage[] = "<< /Type /Pages /Kids [3 0 R] /Count 1 >>";
const char kPage[] = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] ";

// Each place a page's drawing takes a stream from, holding the bomb.
std::vector<std::string> content_bomb(const std::string& bomb) {
  return {kCatalog, kOnePage, std::string(kPage) + "/Contents 4 0 R >>", bomb_stream("", bomb)};
}

// The same under the filter's short name, which the renderer takes in any stream.
std::vector<std::string> short_named_bomb(const std::string& bomb) {
  return {kCatalog, kOnePage, std::string(kPage) + "/Contents 4 0 R >>",
          bomb_stream("", bomb, "[/Fl]")};
}

std::vector<std::string> font_bomb(const std::string& bomb) {
  return {kCatalog,
          kOnePage,
          std::string(kPage) + "/Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
          stream_object("", "BT /F1 12 Tf 10 10 Td (Hi) Tj ET"),
          "<< /Type /Font /Subtype /TrueType /BaseFont /X /FontDescriptor 6 0 R >>",
          "<< /Type /FontDescriptor /FontName /X /Flags 32 /FontBBox [0 0 1000 1000] "
          "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /FontFile2 7 0 R >>",
          bomb_stream("", bomb)};
}

// A form drawn from resources that the page inherits from its page tree node.
std::vector<std::string> inherited_form_bomb(const std::string& bomb) {
  return {kCatalog,
          "<< /Type /Pages /Kids [3 0 R] /Count 1 /Resources << /XObject << /X 5 0 R >> >> >>",
          std::string(kPage) + "/Contents 4 0 R >>", stream_object("", "/X Do"),
          bomb_stream("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", bomb)};
}

std::vector<std::string> annotation_bomb(const std::string& bomb) {
  return {kCatalog, kOnePage,
          std::string(kPage) +
              "/Annots [<< /Type /Annot /Subtype /Square /Rect [0 0 100 100] /AP << /N 4 0 R >> "
              ">>] >>",
          bomb_stream("/Type /XObject /Subtype /Form /BBox [0 0 100 100]", bomb)};
}

// `nodes` page tree nodes, each the only kid of the one before, over one page. Without a count
// the renderer counts the pages by descending the whole chain as it opens the file.
std::vector<std::string> deep_tree(bool counted, size_t nodes = 100000) {
  std::vector<std::string> objects = {kCatalog};
  for (size_t i = 0; i < nodes; ++i) {
    const size_t id = i + 2;
    objects.push_back("<< /Type /Pages /Kids [" + std::to_string(id + 1) + " 0 R]" +
                      (counted ? " /Count 1" : "") +
                      (i ? " /Parent " + std::to_string(id - 1) + " 0 R" : "") + " >>");
  }
  objects.push_back("<< /Type /Page /Parent " + std::to_string(nodes + 1) +
                    " 0 R /MediaBox [0 0 200 200] >>");
  return objects;
}

enum class Road { page, pictures, texts };

const char* road_name(Road road) {
  switch (road) {
    case Road::page:
      return "render_pdf_page";
    case Road::pictures:
      return "pdf_to_pictures";
    case Road::texts:
      return "pdf_page_texts";
  }
  return "";
}

// What the road answers for `pdf` ("ok" when it succeeds), then "|" and whether an ordinary
// page still renders afterwards.
std::string answer(Road road, const fs::path& pdf, const fs::path& out, const fs::path& plain) {
  std::string said = "ok";
  auto note = [&said](const CoreError& error) { said = error_text(error); };
  switch (road) {
    case Road::page:
      if (auto r = render_pdf_page(pdf, 0, 200); !r) note(r.error());
      break;
    case Road::pictures: {
      auto r = pdf_to_pictures(pdf, out, Format::png, standalone_context(OutputSettings{}));
      if (!r) note(r.error());
      break;
    }
    case Road::texts:
      if (auto r = pdf_page_texts(pdf); !r) note(r.error());
      break;
  }
  auto after = render_pdf_page(plain, 0, 100);
  return said + "|" + (after ? "answers" : error_text(after.error()));
}

TEST(HostileRender, RefusesWithOneSentenceWithinBoundedMemoryAndTime) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  const std::string bomb = flate_bomb();
  write_raw_pdf(dir / "content.pdf", content_bomb(bomb));
  write_raw_pdf(dir / "short.pdf", short_named_bomb(bomb));
  write_raw_pdf(dir / "font.pdf", font_bomb(bomb));
  write_raw_pdf(dir / "form.pdf", inherited_form_bomb(bomb));
  write_raw_pdf(dir / "annotation.pdf", annotation_bomb(bomb));
  write_raw_pdf(dir / "deep.pdf", deep_tree(true));
  write_raw_pdf(dir / "uncounted.pdf", deep_tree(false));
  // The page tree in an object stream that inflates to a gigabyte.
  write_file(dir / "packed.pdf", object_stream_pdf(uint64_t{1} << 30));
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);
  write_pages_pdf(dir / "plain.pdf", {{"BT /F1 12 Tf 10 10 Td (plain) Tj ET"}});

  const std::string too_large = " would take more than 128 MiB to draw.";
  const struct {
    const char* file;
    std::string said;
    long growth_kib;
    double cpu_seconds;
  } cases[] = {
      {"content.pdf", "Page 1 of content.pdf" + too_large, kBombGrowthKib, kBombCpuSeconds},
      {"short.pdf", "Page 1 of short.pdf" + too_large, kBombGrowthKib, kBombCpuSeconds},
      {"font.pdf", "Page 1 of font.pdf" + too_large, kBombGrowthKib, kBombCpuSeconds},
      {"form.pdf", "Page 1 of form.pdf" + too_large, kBombGrowthKib, kBombCpuSeconds},
      {"annotation.pdf", "Page 1 of annotation.pdf" + too_large, kBombGrowthKib, kBombCpuSeconds},
      {"deep.pdf", error_text(pdf_internal::page_tree_too_deep("deep.pdf")), kDeepGrowthKib,
       kDeepCpuSeconds},
      {"uncounted.pdf", error_text(pdf_internal::page_tree_too_deep("uncounted.pdf")),
       kDeepGrowthKib, kDeepCpuSeconds},
      {"packed.pdf",
       "Couldn't open packed.pdf: its object streams would inflate to more than " +
           std::to_string(pdf_internal::kMostObjectStreamBytes >> 20) + " MiB.",
       kBombGrowthKib, kBombCpuSeconds},
      {"pipe.pdf", "Couldn't open the PDF: pipe.pdf isn't a regular file.", kBombGrowthKib,
       kBombCpuSeconds},
  };
  init_pdfium_once();  // loaded once here, not in every child
  for (const auto& c : cases) {
    for (Road road : {Road::page, Road::pictures, Road::texts}) {
      const fs::path out = dir.make_folder(std::string("out ") + c.file + road_name(road));
      const auto run = testing::run_in_child(
          [&] { return answer(road, dir / c.file, out, dir / "plain.pdf"); }, kCpuLimit);
      const std::string where = std::string(c.file) + " through " + road_name(road);
      ASSERT_TRUE(run.finished) << where;
      EXPECT_EQ(run.report, c.said + "|answers") << where;
      EXPECT_LT(run.grown_kib(), c.growth_kib) << where;
      EXPECT_LT(run.cpu_seconds, c.cpu_seconds) << where;
      EXPECT_TRUE(fs::is_empty(out)) << where;
    }
  }
}

// Pages as large as a box can state (the renderer reads its sides as floats): each road draws
// within its width (the page command's widest, or twice a page's points for pictures) and
// refuses a bitmap past the picture bound before asking for its memory.
TEST(HostileRender, TheLargestPagesAreRefusedBeforeTheirBitmap) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  constexpr long kPageOnlyKib = 64 * 1024;
  const struct {
    const char* file;
    const char* box;
    std::string page;      // render_pdf_page 2400 pixels wide
    std::string pictures;  // pdf_to_pictures
  } cases[] = {
      {"wide.pdf", "[0 0 2147483647 1]", "ok",
       "Page 1 couldn't be drawn: a picture of 4294967295 × 2 pixels would be too large."},
      {"square.pdf", "[0 0 2147483647 2147483647]", "ok",
       "Page 1 couldn't be drawn: a picture of 4294967295 × 4294967295 pixels would be too "
       "large."},
      {"tall.pdf", "[0 0 1 2147483647]", "ok", "ok"},
  };
  init_pdfium_once();  // loaded once here, not in every child
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_raw_pdf(dir / c.file,
                  {kCatalog, kOnePage,
                   std::string("<< /Type /Page /Parent 2 0 R /MediaBox ") + c.box + " >>"});
    const fs::path out = dir.make_folder(std::string("out ") + c.file);
    const auto page = testing::run_in_child(
        [&] {
          auto r = render_pdf_page(dir / c.file, 0, 2400);
          return r ? std::string("ok") : error_text(r.error());
        },
        kCpuLimit);
    const auto pictures = testing::run_in_child(
        [&] {
          auto r =
              pdf_to_pictures(dir / c.file, out, Format::png, standalone_context(OutputSettings{}));
          return r ? std::string("ok") : error_text(r.error());
        },
        kCpuLimit);
    std::printf("%-12s page grew %3ld MiB, pictures grew %3ld MiB\n", c.file,
                page.grown_kib() / 1024, pictures.grown_kib() / 1024);
    ASSERT_TRUE(page.finished);
    ASSERT_TRUE(pictures.finished);
    EXPECT_EQ(page.report, c.page);
    EXPECT_EQ(pictures.report, c.pictures);
    EXPECT_LT(page.grown_kib(), kPageOnlyKib);
    EXPECT_LT(pictures.grown_kib(), kPageOnlyKib);
  }
}

// One depth for every road: the deepest tree that opening counts is one the renderer draws, and
// one level more is refused by both with the same sentence.
TEST(HostileRender, RefusesPastTheDepthThatOpeningCounts) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  for (const size_t depth : {pdf_internal::kDeepestPageTree, pdf_internal::kDeepestPageTree + 1}) {
    const fs::path pdf = dir / ("tree " + std::to_string(depth) + ".pdf");
    write_raw_pdf(pdf, deep_tree(false, depth));
    const auto counted = pdf_page_count(pdf);
    const auto drawn = render_pdf_page(pdf, 0, 50);
    if (depth == pdf_internal::kDeepestPageTree) {
      EXPECT_EQ(counted.value_or(0), 1u) << depth;
      EXPECT_TRUE(drawn) << depth;
      continue;
    }
    ASSERT_FALSE(counted) << depth;
    ASSERT_FALSE(drawn) << depth;
    EXPECT_EQ(error_text(drawn.error()), error_text(counted.error()));
    EXPECT_EQ(error_text(drawn.error()),
              error_text(pdf_internal::page_tree_too_deep(pdf.filename().string())));
  }
}

// The bound is per page: pages that share a stream draw beside one over the bound, and a cancel
// ends the measuring.
TEST(HostileRender, OnlyThePageOverTheBoundIsRefused) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  const std::string bomb = flate_bomb();
  // Pages 1 and 3 draw a plain text; page 2 draws the bomb.
  write_raw_pdf(
      dir / "mixed.pdf",
      {kCatalog, "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>",
       std::string(kPage) + "/Contents 6 0 R >>", std::string(kPage) + "/Contents 7 0 R >>",
       std::string(kPage) + "/Contents 6 0 R >>", stream_object("", "0 0 10 10 re f"),
       bomb_stream("", bomb)});
  const fs::path pdf = dir / "mixed.pdf";
  EXPECT_TRUE(render_pdf_page(pdf, 0, 100));
  EXPECT_TRUE(render_pdf_page(pdf, 2, 100));
  auto refused = render_pdf_page(pdf, 1, 100);
  ASSERT_FALSE(refused);
  EXPECT_EQ(error_text(refused.error()),
            "Page 2 of mixed.pdf would take more than 128 MiB to draw.");

  std::stop_source stop;
  stop.request_stop();
  auto cancelled = render_pdf_page(pdf, 1, 100, stop.get_token());
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is_cancelled());
  auto texts = pdf_page_texts(pdf, stop.get_token());
  ASSERT_FALSE(texts);
  EXPECT_TRUE(texts.error().is_cancelled());
}

// A JPEG stating `width` × `height` samples of `components` components, with tables and a scan
// of them all but hardly any data: a decoder that keeps every coefficient of a progressive one
// of 65500 × 65500 gray samples asks for 8 GB.
std::string stated_jpeg(bool progressive, uint16_t width, uint16_t height, int components) {
  auto two = [](size_t v) {
    return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 0xFF)};
  };
  std::string quant = std::string("\xFF\xDB\x00\x43\x00", 5) + std::string(64, '\x01');
  std::string frame = std::string("\xFF") + (progressive ? "\xC2" : "\xC0") +
                      two(8 + 3 * components) + "\x08" + two(height) + two(width) +
                      static_cast<char>(components);
  std::string scan = "\xFF\xDA" + two(6 + 2 * components) + static_cast<char>(components);
  for (int c = 1; c <= components; ++c) {
    frame += std::string{static_cast<char>(c), '\x11', '\0'};
    scan += std::string{static_cast<char>(c), '\0'};
  }
  scan += std::string{'\0', progressive ? '\0' : '\x3F', '\0'};
  return "\xFF\xD8" + quant + frame + scan + std::string(16, '\0') + "\xFF\xD9";
}

// A JPEG 2000 codestream stating 65500 × 65500 samples of one component, with no tile data.
std::string stated_codestream() {
  std::string siz("\xFF\x4F\xFF\x51\x00\x29\x00\x00", 8);
  const std::string side("\x00\x00\xFF\xDC", 4);
  const std::string zero(4, '\0');
  siz += side + side + zero + zero + side + side + zero + zero;
  siz += std::string("\x00\x01\x07\x01\x01", 5);
  std::string cod("\xFF\x52\x00\x0C\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 14);
  std::string qcd = std::string("\xFF\x5C\x00\x13\x40", 5) + std::string(16, '\x48');
  std::string tile("\xFF\x90\x00\x0A\x00\x00\x00\x00\x00\x00\x00\x01\xFF\x93", 14);
  return siz + cod + qcd + tile + std::string(8, '\0') + "\xFF\xD9";
}

// `bytes` written in ASCII85, ending with its end marker.
std::string ascii85(const std::string& bytes) {
  std::string out;
  for (size_t at = 0; at < bytes.size(); at += 4) {
    const size_t n = std::min<size_t>(4, bytes.size() - at);
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[at + k]) : 0u);
    char digits[5];
    for (int k = 4; k >= 0; --k) {
      digits[k] = static_cast<char>('!' + group % 85);
      group /= 85;
    }
    out.append(digits, n + 1);
  }
  return out + "~>";
}

std::string hex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes)
    out += fmt::format("{:02X}", c);
  return out + ">";
}

const char kDraw[] = "q 200 0 0 200 0 0 cm /Im0 Do Q";

// One page drawing `contents` with `resources`, then `more` objects numbered from 5.
std::vector<std::string> picture_page(const std::string& resources, const std::string& contents,
                                      const std::vector<std::string>& more) {
  std::vector<std::string> objects = {
      kCatalog, kOnePage, std::string(kPage) + "/Contents 4 0 R /Resources " + resources + " >>",
      stream_object("", contents)};
  objects.insert(objects.end(), more.begin(), more.end());
  return objects;
}

std::string image(const std::string& entries, const std::string& data) {
  return stream_object("/Type /XObject /Subtype /Image " + entries, data);
}

const char kImageAt5[] = "<< /XObject << /Im0 5 0 R >> >>";

// Pictures that state a size far past what their data hold: each is refused before the renderer
// decodes it, whichever decoder it names and however it is reached, while pages of large or
// often drawn pictures within the bound still draw.
TEST(HostileRender, PicturesCountAtTheSizeTheyStateBeforeTheRendererDecodesThem) {
  REQUIRE_RENDERER();
  ScratchFolder dir;
  const std::string jpeg = stated_jpeg(true, 65500, 65500, 1);
  const std::string stated = "/Width 65500 /Height 65500 /BitsPerComponent 8 ";
  const std::string gray_jpeg = image(stated + "/ColorSpace /DeviceGray /Filter /DCTDecode", jpeg);
  const std::string drawn_at_5 = kImageAt5;
  const std::string photo = "/Width 9504 /Height 6336 /BitsPerComponent 8 /ColorSpace /DeviceRGB ";
  const std::string progressive_photo = stated_jpeg(true, 9504, 6336, 3);
  const std::string baseline_photo = stated_jpeg(false, 9504, 6336, 3);
  const std::string small = "/Width 8 /Height 8 /BitsPerComponent 8 /ColorSpace /DeviceGray ";
  const std::string inline_jpeg =
      "q 200 0 0 200 0 0 cm BI /W 65500 /H 65500 /CS /G /BPC 8 /F /DCT ID " + jpeg + " EI Q";
  // A filter list long enough to overflow the stack, were each filter a stage calling the next.
  std::string filters;
  for (int i = 0; i < 1'000'000; ++i)
    filters += "/AHx ";
  const struct {
    const char* file;
    std::vector<std::string> objects;
  } refused[] = {
      {"jpeg.pdf", picture_page(drawn_at_5, kDraw, {gray_jpeg})},
      // The JPEG's own header decides the size, however small its dictionary says it is.
      {"small dictionary.pdf",
       picture_page(drawn_at_5, kDraw, {image(small + "/Filter [/AHx /DCT]", hex(jpeg))})},
      {"small dictionary ascii85.pdf",
       picture_page(drawn_at_5, kDraw,
                    {image(small + "/Filter [/A85 /DCT]", "\n" + ascii85(jpeg))})},
      // A progressive photo of 60 million pixels: its coefficients besides its pixels.
      {"progressive photo.pdf",
       picture_page(drawn_at_5, kDraw, {image(photo + "/Filter /DCTDecode", progressive_photo)})},
      {"flate.pdf", picture_page(drawn_at_5, kDraw,
                                 {image(stated + "/ColorSpace /DeviceGray /Filter /FlateDecode",
                                        deflated_spaces("", 64))})},
      {"jpx.pdf", picture_page(drawn_at_5, kDraw,
                               {image(stated + "/ColorSpace /DeviceGray /Filter /JPXDecode",
                                      stated_codestream())})},
      {"ccitt.pdf",
       picture_page(drawn_at_5, kDraw,
                    {image("/Width 65500 /Height 65500 /ImageMask true /BitsPerComponent 1 "
                           "/Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns 65500 "
                           "/Rows 65500 >>",
                           std::string(16, '\0'))})},
      {"inline.pdf", picture_page("<< >>", inline_jpeg, {})},
      // A comment in the JPEG ahead of its frame holds what looks like the image's end.
      {"inline cut short.pdf",
       picture_page("<< >>",
                    "q 200 0 0 200 0 0 cm BI /W 1 /H 1 /CS /G /BPC 8 /F /DCT ID \xFF\xD8" +
                        std::string("\xFF\xFE\x00\x08\n EI \n", 10) + jpeg.substr(2) + " EI Q",
                    {})},
      {"many inline filters.pdf",
       picture_page("<< >>", "BI /W 1 /H 1 /F [" + filters + "/DCT] ID 0 EI", {})},
      {"many filters.pdf",
       picture_page(
           drawn_at_5, kDraw,
           {image(small + "/Filter [/AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /AHx /DCT]", "0>")})},
      // Data that never reach a JPEG's size, however far they are decoded.
      {"endless header.pdf",
       picture_page(
           drawn_at_5, kDraw,
           {image(small + "/Filter [/Fl /DCT]", deflated_spaces("\xFF\xD8", uint64_t{80} << 20))})},
      {"inline in form.pdf",
       picture_page(
           "<< /XObject << /Fm0 5 0 R >> >>", "/Fm0 Do",
           {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200]", inline_jpeg)})},
      {"form.pdf", picture_page("<< /XObject << /Fm0 5 0 R >> >>", "/Fm0 Do",
                                {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                               "/Resources << /XObject << /Im0 6 0 R >> >>",
                                               kDraw),
                                 gray_jpeg})},
      {"pattern.pdf",
       picture_page("<< /Pattern << /P0 5 0 R >> >>", "/Pattern cs /P0 scn 0 0 200 200 re f",
                    {stream_object("/Type /Pattern /PatternType 1 /PaintType 1 /TilingType 1 "
                                   "/BBox [0 0 200 200] /XStep 200 /YStep 200 "
                                   "/Resources << /XObject << /Im0 6 0 R >> >>",
                                   kDraw),
                     gray_jpeg})},
  };
  // A 600 dpi colour scan of a letter page; a gray plan of 144 million pixels, past the bound
  // only at four bytes a pixel; and one picture drawn twenty times, which the renderer decodes
  // once: past the bound only if each drawing counted.
  std::string twenty;
  for (int i = 0; i < 20; ++i)
    twenty += fmt::format("q 10 0 0 10 {} 0 cm /Im0 Do Q ", i * 10);
  const struct {
    const char* file;
    std::vector<std::string> objects;
  } drawn[] = {
      {"scan.pdf",
       picture_page(drawn_at_5, kDraw,
                    {image("/Width 5100 /Height 6600 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                           "/Filter /FlateDecode",
                           deflated_spaces("", uint64_t{5100} * 6600 * 3))})},
      {"plan.pdf",
       picture_page(drawn_at_5, kDraw,
                    {image("/Width 12000 /Height 12000 /BitsPerComponent 8 /ColorSpace /DeviceGray "
                           "/Filter /FlateDecode",
                           deflated_spaces("", uint64_t{12000} * 12000))})},
      // The same photo decoded a few rows at a time.
      {"photo.pdf",
       picture_page(drawn_at_5, kDraw, {image(photo + "/Filter /DCTDecode", baseline_photo)})},
      // A small JPEG behind an ASCII85 filter, whose header is read through it.
      {"small ascii85.pdf",
       picture_page(drawn_at_5, kDraw,
                    {image(small + "/Filter [/A85 /DCT]", ascii85(stated_jpeg(true, 8, 8, 1)))})},
      // A form that draws itself, which the renderer stops at its own depth.
      {"loop.pdf", picture_page("<< /XObject << /Fm0 5 0 R >> >>", "/Fm0 Do",
                                {stream_object("/Type /XObject /Subtype /Form /BBox [0 0 200 200] "
                                               "/Resources << /XObject << /Fm0 5 0 R >> >>",
                                               "/Fm0 Do 0 0 10 10 re f")})},
      {"logo.pdf",
       picture_page(drawn_at_5, twenty,
                    {image("/Width 3000 /Height 3000 /BitsPerComponent 8 /ColorSpace /DeviceRGB "
                           "/Filter /FlateDecode",
                           deflated_spaces("", uint64_t{3000} * 3000 * 3))})},
  };
  for (const auto& c : refused)
    write_raw_pdf(dir / c.file, c.objects);
  for (const auto& c : drawn)
    write_raw_pdf(dir / c.file, c.objects);
  EXPECT_LT(fs::file_size(dir / "jpeg.pdf"), 1024u);

  constexpr long kRefusedGrowthKib = 100 * 1024;
  const std::string too_large =
      fmt::format(" would take more than {} MiB to draw.", pdf_internal::kMaxPageImages >> 20);
  init_pdfium_once();  // loaded once here, not in every child
  auto through = [&](Road road, const char* file) {
    const fs::path out = dir.make_folder(std::string("out ") + file + road_name(road));
    return testing::run_in_child(
        [&] {
          if (road == Road::page) {
            auto r = render_pdf_page(dir / file, 0, 200);
            return r ? std::string("ok") : error_text(r.error());
          }
          if (road == Road::texts) {
            auto r = pdf_page_texts(dir / file);
            return r ? std::string("ok") : error_text(r.error());
          }
          auto r =
              pdf_to_pictures(dir / file, out, Format::png, standalone_context(OutputSettings{}));
          return r ? std::string("ok") : error_text(r.error());
        },
        kCpuLimit);
  };
  for (Road road : {Road::page, Road::pictures}) {
    for (const auto& c : refused) {
      const std::string where = std::string(c.file) + " through " + road_name(road);
      const auto run = through(road, c.file);
      ASSERT_TRUE(run.finished) << where;
      EXPECT_EQ(run.report, "Page 1 of " + std::string(c.file) + too_large) << where;
      EXPECT_LT(run.grown_kib(), kRefusedGrowthKib) << where;
    }
    for (const auto& c : drawn) {
      const std::string where = std::string(c.file) + " through " + road_name(road);
      const auto run = through(road, c.file);
      ASSERT_TRUE(run.finished) << where;
      EXPECT_EQ(run.report, "ok") << where;
    }
  }
  // Reading a page's text decodes its inline images, which the renderer decodes to find their
  // end as it parses the page, and no other picture.
  const struct {
    const char* file;
    bool refused;
  } texts[] = {{"inline.pdf", true},
               {"inline in form.pdf", true},
               {"jpeg.pdf", false},
               {"form.pdf", false},
               {"pattern.pdf", false}};
  for (const auto& c : texts) {
    const std::string where = std::string(c.file) + " through " + road_name(Road::texts);
    const auto run = through(Road::texts, c.file);
    ASSERT_TRUE(run.finished) << where;
    EXPECT_EQ(run.report, c.refused ? "Page 1 of " + std::string(c.file) + too_large : "ok")
        << where;
    EXPECT_LT(run.grown_kib(), kRefusedGrowthKib) << where;
  }
}

// Resources that many contents name, or that many scopes share, are walked once: a Type 3
// font of many glyphs set by many forms, and one dictionary of many forms given to each of them.
// Walked again for each, the count takes time and memory by the square of the file's size.
TEST(HostileRender, ResourcesNamedOrSharedManyTimesAreWalkedOnce) {
  ScratchFolder dir;
  constexpr int kForms = 2000;
  constexpr int kGlyphs = 10000;
  std::string calls;
  std::string forms;
  std::vector<std::string> set_font;
  for (int i = 0; i < kForms; ++i) {
    calls += fmt::format("/Fm{} Do ", i);
    forms += fmt::format("/Fm{} {} 0 R ", i, 9 + i);
    set_font.push_back(stream_object("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "/F1 1 Tf"));
  }
  std::string glyphs;
  for (int i = 0; i < kGlyphs; ++i)
    glyphs += fmt::format("/g{} 8 0 R ", i);
  std::vector<std::string> fonts = {
      "<< " + forms + ">>",
      "<< /Type /Font /Subtype /Type3 /FontBBox [0 0 1 1] /FontMatrix [1 0 0 1 0 0] /CharProcs 7 "
      "0 R /Encoding << /Differences [0 /g0] >> /FirstChar 0 /LastChar 0 /Widths [1] >>",
      "<< " + glyphs + ">>", stream_object("", "1 0 d0")};
  fonts.insert(fonts.end(), set_font.begin(), set_font.end());
  write_raw_pdf(dir / "glyphs.pdf",
                picture_page("<< /XObject 5 0 R /Font << /F1 6 0 R >> >>", calls, fonts));

  std::string chained;
  std::vector<std::string> shared = {""};
  for (int i = 0; i < kForms; ++i)
    chained += fmt::format("/Fm{} {} 0 R ", i, 6 + i);
  shared[0] = "<< " + chained + ">>";
  for (int i = 0; i < kForms; ++i) {
    shared.push_back(stream_object(
        "/Type /XObject /Subtype /Form /BBox [0 0 1 1] /Resources << /XObject 5 0 R >>",
        fmt::format("/Fm{} Do", i + 1)));
  }
  write_raw_pdf(dir / "shared.pdf", picture_page("<< /XObject 5 0 R >>", "/Fm0 Do", shared));

  for (const char* file : {"glyphs.pdf", "shared.pdf"}) {
    const auto run = testing::run_in_child(
        [&] {
          QPDF pdf;
          pdf.processFile((dir / file).c_str());
          QPDFObjectHandle page = pdf.getAllPages().at(0);
          const auto count = pdf_internal::count_page_images(
              page, page.getKey("/Resources"), pdf_internal::PicturesDecoded::drawing,
              pdf_internal::kMaxPageImages, std::stop_token());
          return fmt::format("{} {}", static_cast<int>(count.outcome), count.bytes);
        },
        kCpuLimit);
    ASSERT_TRUE(run.finished) << file;
    EXPECT_EQ(run.report, "0 0") << file;
    EXPECT_LT(run.cpu_seconds, kBombCpuSeconds) << file;
    EXPECT_LT(run.grown_kib(), kBombGrowthKib) << file;
  }
}

}  // namespace
}  // namespace tovik
