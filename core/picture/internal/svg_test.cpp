#include "core/picture/internal/svg.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/picture/internal/svg_library.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/picture_conversion.hpp"
#include "core/picture/save_picture.hpp"
#include "core/picture/testing/pictures.hpp"
#include "core/testing/scratch_folder.hpp"

namespace tovik {
namespace {

using testing::ScratchFolder;

TEST(SvgPixelSize, EnlargesSmallDrawingsOnly) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  static const struct {
    float w, h;
    uint32_t width, height;
  } rows[] = {
      {10, 5, 2048, 1024},      {4000, 3000, 4000, 3000},
      {3, 2500.5f, 3, 2501},    {2048, 1, 2048, 1},
      {0.2f, 0.1f, 2048, 1024}, {600000000, 1, 600000000, 1},
      {10, nan, 2048, 1},       {0, 0, 1, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.w << " x " << row.h);
    const SvgSize size = svg_pixel_size(row.w, row.h, 2048);
    EXPECT_EQ(size.width, row.width);
    EXPECT_EQ(size.height, row.height);
  }
}

std::string svg(std::string_view size, std::string_view body) {
  return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' " +
         std::string(size) + ">" + std::string(body) + "</svg>";
}

TEST(RenderSvg, SizesFollowTheRule) {
  static const struct {
    const char* size;
    uint32_t width, height;
  } rows[] = {
      {"width='10' height='5'", 2048, 1024},
      {"width='3' height='2500.5'", 3, 2501},
      {"viewBox='0 0 20 40'", 1024, 2048},
      {"width='100%' height='100%' viewBox='0 0 20 40'", 1024, 2048},
      // One side given, the other a percentage: the viewBox's proportions.
      {"width='20' height='100%' viewBox='0 0 10 40'", 512, 2048},
      {"width='100%' height='0.5in' viewBox='0 0 40 10'", 2048, 512},
      {"width='100%' height='100%' viewBox='0 0 0 10'", 1, 1},
      // Without a size the drawing is as large as its content reaches; nothing is one pixel.
      {"", 1, 1},
      {"width='100%' height='100%'", 1, 1},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.size);
    const auto path = dir.write("a.svg", svg(row.size, ""));
    Result<Picture> p = render_svg(path, kSvgTarget);
    ASSERT_TRUE(p) << error_text(p.error());
    EXPECT_EQ(p->width(), row.width);
    EXPECT_EQ(p->height(), row.height);
    EXPECT_EQ(p->layout(), PixelLayout::rgba8);
  }
}

// A drawing without a size of its own is drawn from its origin as far as its content reaches,
// enlarged as any small drawing is.
TEST(RenderSvg, DrawingsWithoutASizeAreDrawn) {
  static const struct {
    const char* size;
    const char* body;
    uint32_t width, height;
  } rows[] = {
      {"", "<rect width='10' height='10'/>", 2048, 2048},
      {"width='100%' height='100%'", "<rect width='10' height='20'/>", 1024, 2048},
      {"width='100%'", "<rect x='5' width='5' height='10' fill='blue'/>", 2048, 2048},
      {"", "<circle cx='10' cy='5' r='5'/>", 2048, 1366},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.size) + row.body);
    Result<Picture> p = render_svg(dir.write("a.svg", svg(row.size, row.body)), kSvgTarget);
    ASSERT_TRUE(p) << error_text(p.error());
    EXPECT_EQ(p->width(), row.width);
    EXPECT_EQ(p->height(), row.height);
    // The content fills the picture's middle.
    EXPECT_EQ(p->row(row.height / 2)[4 * (row.width * 3 / 4) + 3], 255);
  }
}

TEST(RenderSvg, HalfTransparentFillIsStraightened) {
  ScratchFolder dir;
  // Premultiplied, cairo holds (64, 0, 0, 128); straight it is (128, 0, 0, 128).
  const auto path = dir.write(
      "a.svg", svg("width='4' height='4'",
                   "<rect width='4' height='4' fill='rgb(128,0,0)' fill-opacity='0.50196'/>"));
  Result<Picture> p = render_svg(path, 4);
  ASSERT_TRUE(p) << error_text(p.error());
  const uint8_t* px = p->row(1).data() + 4;
  EXPECT_EQ(px[0], 128);
  EXPECT_EQ(px[1], 0);
  EXPECT_EQ(px[2], 0);
  EXPECT_EQ(px[3], 128);
}

// The pixels that are not the straight (128, 0, 0, 128) a half-transparent dark red gives.
size_t not_half_red(const Picture& p) {
  size_t wrong = 0;
  for (uint32_t y = 0; y < p.height(); ++y) {
    const uint8_t* px = p.row(y).data();
    for (uint32_t x = 0; x < p.width(); ++x, px += 4)
      wrong += px[0] != 128 || px[1] != 0 || px[2] != 0 || px[3] != 128;
  }
  return wrong;
}

// Drawings wider than cairo's surfaces are drawn in tiles; every pixel must come out as one
// render would give it, whatever crosses the tiles' edges.
TEST(RenderSvg, WideDrawingsComeOutAsOneRender) {
  ScratchFolder dir;
  static const struct {
    const char* what;
    uint32_t width, height;
    const char* body;
  } rows[] = {
      {"half-transparent fill", 32767, 4,
       "<rect width='100%' height='4' fill='rgb(128,0,0)' fill-opacity='0.50196'/>"},
      {"half-transparent fill", 40000, 4,
       "<rect width='100%' height='4' fill='rgb(128,0,0)' fill-opacity='0.50196'/>"},
      {"half-transparent stroke", 40000, 4,
       "<line x1='0' y1='2' x2='40000' y2='2' stroke='rgb(128,0,0)' stroke-opacity='0.50196' "
       "stroke-width='4'/>"},
      {"group opacity", 30000, 4,
       "<g opacity='0.50196'><rect width='100%' height='4' fill='rgb(128,0,0)'/></g>"},
      {"group opacity", 40000, 4,
       "<g opacity='0.50196'><rect width='100%' height='4' fill='rgb(128,0,0)'/></g>"},
      {"group opacity, tall", 4, 40000,
       "<g opacity='0.50196'><rect width='4' height='100%' fill='rgb(128,0,0)'/></g>"},
      {"filtered group", 40000, 4,
       "<filter id='f'><feOffset dx='0'/></filter>"
       "<g filter='url(#f)' opacity='0.50196'><rect width='100%' height='4' fill='rgb(128,0,0)'/>"
       "</g>"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << row.what << " at " << row.width << " x " << row.height);
    const std::string size =
        "width='" + std::to_string(row.width) + "' height='" + std::to_string(row.height) + "'";
    Result<Picture> p = render_svg(dir.write("wide.svg", svg(size, row.body)), kSvgTarget);
    ASSERT_TRUE(p) << error_text(p.error());
    ASSERT_EQ(p->width(), row.width);
    ASSERT_EQ(p->height(), row.height);
    EXPECT_EQ(not_half_red(*p), 0u);
  }

  {
    // Each tile is drawn from its own copy of the document, whatever comes before the root
    // (a comment, a type declaration with "]>" in its quotes, its subset's comment and
    // instruction) and however the root places and scales the drawing.
    const std::string document =
        "<?xml version='1.0' encoding='UTF-8'?>\n<!-- not the root: <svg width='1'> -->\n"
        "<!DOCTYPE svg SYSTEM \"]>\" [ <!-- ]> --> <?note ]> ?> ]>\n"
        "<svg xmlns='http://www.w3.org/2000/svg' x='7' y='3' width='40000' height='4' "
        "viewBox='0 0 400 0.04' preserveAspectRatio='none'><g opacity='0.50196'>"
        "<rect width='400' height='0.04' fill='rgb(128,0,0)'/></g></svg>\n<!-- after -->\n";
    Result<Picture> p = render_svg(dir.write("prolog.svg", document), kSvgTarget);
    ASSERT_TRUE(p) << error_text(p.error());
    ASSERT_EQ(p->width(), 40000u);
    EXPECT_EQ(not_half_red(*p), 0u);
  }

  // Anti-aliased, translucent shapes at every tile edge of a wide drawing against the same shape
  // drawn alone, well inside one surface; a whole-pixel shift changes no pixel. The fractions
  // are exact in single precision, as the renderer reads lengths.
  const char* shape =
      "<circle cx='{x}.25' cy='20.625' r='17.375' fill='rgb(10,200,90)' fill-opacity='0.6' "
      "stroke='rgb(200,30,10)' stroke-opacity='0.8' stroke-width='2.25'/>";
  auto at = [&](uint32_t x) {
    std::string s = shape;
    s.replace(s.find("{x}"), 3, std::to_string(x));
    return s;
  };
  std::string shapes;
  const uint32_t kWide = 70000;
  for (uint32_t x = 1024; x < kWide; x += 1024)
    shapes += at(x);
  Result<Picture> wide = render_svg(
      dir.write("w.svg", svg("width='" + std::to_string(kWide) + "' height='48'", shapes)),
      kSvgTarget);
  ASSERT_TRUE(wide) << error_text(wide.error());
  Result<Picture> alone =
      render_svg(dir.write("a.svg", svg("width='2048' height='48'", at(1024))), kSvgTarget);
  ASSERT_TRUE(alone) << error_text(alone.error());
  ASSERT_EQ(alone->width(), 2048u);
  size_t differing = 0;
  for (uint32_t x = 1024; x < kWide; x += 1024) {
    for (uint32_t y = 0; y < 48; ++y) {
      const uint8_t* a = alone->row(y).data() + 4 * (1024 - 24);
      const uint8_t* w = wide->row(y).data() + 4 * (static_cast<size_t>(x) - 24);
      differing += std::memcmp(a, w, 4 * 48) != 0;
    }
  }
  EXPECT_EQ(differing, 0u);
}

TEST(RenderSvg, LinkedPicturesAreFoundBesideTheFile) {
  ScratchFolder dir;
  std::vector<uint8_t> green(2 * 2 * 3, 0);
  for (size_t i = 1; i < green.size(); i += 3)
    green[i] = 255;
  ASSERT_TRUE(save_picture(testing::from_bytes(2, 2, PixelLayout::rgb8, green), dir / "dot.png",
                           Format::png, {}));
  const auto path = dir.write(
      "a.svg", svg("width='8' height='8'", "<image xlink:href='dot.png' width='8' height='8'/>"));
  Result<Picture> p = render_svg(path, 8);
  ASSERT_TRUE(p) << error_text(p.error());
  const uint8_t* px = p->row(4).data() + 16;
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[3], 255);
}

// The renderer reads only regular files inside the drawing's own folder, links followed only as
// far as they stay inside it; a file it may not read is left out of the picture, as a missing
// one is, and a named pipe is never waited on.
TEST(RenderSvg, LinkedFilesOnlyFromTheDrawingsFolder) {
  ScratchFolder dir;
  std::vector<uint8_t> green(2 * 2 * 3, 0);
  for (size_t i = 1; i < green.size(); i += 3)
    green[i] = 255;
  const Picture dot = testing::from_bytes(2, 2, PixelLayout::rgb8, green);
  const auto root = dir.make_folder("drawing");
  ASSERT_TRUE(save_picture(dot, root / "dot.png", Format::png, {}));
  dir.make_folder("drawing/sub");
  ASSERT_TRUE(save_picture(dot, root / "sub" / "my dot.png", Format::png, {}));
  ASSERT_TRUE(save_picture(dot, dir / "outside.png", Format::png, {}));
  std::filesystem::create_symlink(dir / "outside.png", root / "out-link.png");
  std::filesystem::create_symlink(root / "dot.png", root / "in-link.png");
  ASSERT_EQ(::mkfifo((root / "pipe.png").c_str(), 0600), 0);
  // Larger than what a drawing may link to, without taking the disk.
  {
    std::FILE* big = std::fopen((root / "big.png").c_str(), "wb");
    ASSERT_NE(big, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(big), static_cast<off_t>(uint64_t{1} << 30)), 0);
    std::fclose(big);
  }
  // A style sheet beside the drawing, whose own link is followed too.
  dir.write("drawing/look.svg",
            svg("width='8' height='8'", "<image id='i' href='dot.png' width='8' height='8'/>"));
  static const struct {
    const char* body;
    bool drawn;
  } rows[] = {
      {"<image xlink:href='dot.png' width='8' height='8'/>", true},
      {"<image href='sub/my%20dot.png' width='8' height='8'/>", true},
      {"<image href='sub/../sub/my dot.png' width='8' height='8'/>", true},
      {"<image href='in-link.png' width='8' height='8'/>", true},
      {"<use href='look.svg#i'/>", true},
      {"<image href='../outside.png' width='8' height='8'/>", false},
      {"<image href='out-link.png' width='8' height='8'/>", false},
      {"<image href='pipe.png' width='8' height='8'/>", false},
      {"<image href='big.png' width='8' height='8'/>", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    const auto path = dir.write("drawing/a.svg", svg("width='8' height='8'", row.body));
    Result<Picture> p = render_svg(path, 8);
    ASSERT_TRUE(p) << error_text(p.error());
    const uint8_t* px = p->row(4).data() + 16;
    EXPECT_EQ(px[1], row.drawn ? 255 : 0);
    EXPECT_EQ(px[3], row.drawn ? 255 : 0);
  }
  // An absolute name is not followed, even to a file inside the folder.
  const auto path =
      dir.write("drawing/a.svg",
                svg("width='8' height='8'", "<image href='file://" + (root / "dot.png").string() +
                                                "' width='8' height='8'/>"));
  Result<Picture> p = render_svg(path, 8);
  ASSERT_TRUE(p) << error_text(p.error());
  EXPECT_EQ(p->row(4)[16 + 3], 0);
}

// Hidden files and whatever lies in hidden folders (keys, settings) are never drawn, however the
// drawing names them and whatever links lead there; the same text in a plain file is.
TEST(RenderSvg, HiddenFilesAreNeverDrawn) {
  ScratchFolder dir;
  const std::string secret = "-----BEGIN OPENSSH PRIVATE KEY----- WWWWWWWWWWWWWWWW";
  for (const char* folder : {"home", "home/.secret", "home/a", "home/a/.b", "home/shown"}) {
    dir.make_folder(folder);
  }
  for (const char* name : {"home/.secret/x", "home/.x", "home/a/.b/c", "home/plain.txt",
                           "home/a/plain.txt", "home/shown/.x"}) {
    dir.write(name, secret);
  }
  std::filesystem::create_symlink(dir / "home/.secret/x", dir / "home/key.txt");
  std::filesystem::create_symlink(dir / "home/.secret", dir / "home/keys");
  static const struct {
    const char* href;
    bool drawn;
  } rows[] = {
      {".secret/x", false},    {".x", false},
      {"a/.b/c", false},       {"./.x", false},
      {"a/../.x", false},      {"a/../.secret/x", false},
      {"%2Esecret/x", false},  {"shown/.x", false},
      {"key.txt", false},      {"keys/x", false},
      {"plain.txt", true},     {"a/plain.txt", true},
      {"./a/plain.txt", true}, {"a/../plain.txt", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.href);
    const auto path = dir.write(
        "home/a.svg",
        fmt::format("<svg xmlns='http://www.w3.org/2000/svg' "
                    "xmlns:xi='http://www.w3.org/2001/XInclude' width='400' height='40'>"
                    "<text x='0' y='30' font-size='20'><xi:include href='{}' parse='text'/>"
                    "</text></svg>",
                    row.href));
    Result<Picture> p = render_svg(path, 400);
    ASSERT_TRUE(p) << error_text(p.error());
    size_t inked = 0;
    for (uint32_t y = 0; y < p->height(); ++y) {
      for (uint32_t x = 0; x < p->width(); ++x)
        inked += p->row(y)[4 * x + 3] != 0;
    }
    if (row.drawn) {
      EXPECT_GT(inked, 100u);
    } else {
      EXPECT_EQ(inked, 0u);
    }
  }
}

// Filters the renderer would spend minutes on, or could not take at all, are refused before any
// drawing; ordinary ones are drawn.
TEST(RenderSvg, CostlyFiltersAreRefused) {
  ScratchFolder dir;
  // A drawing of 1000 x 1000 (drawn at 2048 x 2048) whose square of `side` is filtered.
  auto filtered = [](std::string_view primitives, std::string_view uses = "", int side = 1000) {
    return svg("width='1000' height='1000'",
               fmt::format("<filter id='f'>{}</filter><g id='g'><rect width='{}' height='{}' "
                           "fill='red' filter='url(#f)'/></g>{}",
                           primitives, side, side, uses));
  };
  auto blurs_of = [](int count, int deviation) {
    std::string blurs;
    for (int i = 0; i < count; ++i)
      blurs += fmt::format("<feGaussianBlur stdDeviation='{}'/>", deviation);
    return blurs;
  };
  const std::string blurs = blurs_of(200, 1000);
  std::string uses;
  for (int i = 0; i < 200; ++i)
    uses += "<use href='#g'/>";
  std::string kernel;
  for (int i = 0; i < 441; ++i)
    kernel += "1 ";
  const std::string too_long = "Couldn't read the SVG: its filters would take too long to draw.";
  static const std::string kDrawn;
  const struct {
    std::string name;
    std::string doc;
    std::string message;  // "" when drawn
  } rows[] = {
      {"one blur", filtered("<feGaussianBlur stdDeviation='3'/>", "", 100), kDrawn},
      {"a drop shadow on a small square used 3 times",
       filtered("<feDropShadow/>", uses.substr(0, 3 * 16), 64), kDrawn},
      {"5 slight blurs of a small square", filtered(blurs_of(5, 3), "", 20), kDrawn},
      {"400 wide blurs of a small square", filtered(blurs_of(400, 1000), "", 20), too_long},
      {"200 blurs", filtered(blurs), too_long},
      {"one blur used 200 times", filtered("<feGaussianBlur stdDeviation='3'/>", uses), too_long},
      {"one blur for every element by a style sheet",
       svg("width='1000' height='1000'",
           "<style>rect{filter:url(#f)}</style><filter id='f'><feGaussianBlur "
           "stdDeviation='3'/></filter>" +
               uses + "<rect id='g' width='1' height='1'/>"),
       too_long},
      {"morphology of radius 1000", filtered("<feMorphology radius='1000'/>"), too_long},
      {"noise of a million octaves", filtered("<feTurbulence numOctaves='1000000'/>"), too_long},
      {"a kernel of 21 x 21",
       filtered("<feConvolveMatrix order='21' kernelMatrix='" + kernel + "'/>"),
       "Couldn't read the SVG: it holds a convolution kernel of more than 400 numbers, which "
       "can't be drawn."},
      {"a kernel of 3 x 3 given 441 numbers",
       filtered("<feConvolveMatrix order='3' kernelMatrix='" + kernel + "'/>"),
       "Couldn't read the SVG: it holds a convolution kernel of more than 400 numbers, which "
       "can't be drawn."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> p = render_svg(dir.write("f.svg", row.doc), kSvgTarget);
    if (row.message.empty()) {
      EXPECT_TRUE(p) << error_text(p.error());
    } else {
      ASSERT_FALSE(p);
      EXPECT_EQ(error_text(p.error()), row.message);
    }
  }
}

TEST(RenderSvg, Failures) {
  ScratchFolder dir;
  Result<Picture> missing = render_svg(dir / "gone.svg", kSvgTarget);
  ASSERT_FALSE(missing);
  EXPECT_EQ(error_text(missing.error()), "Couldn't read gone.svg.");

  Result<Picture> broken = render_svg(dir.write("b.svg", "<svg"), kSvgTarget);
  ASSERT_FALSE(broken);
  EXPECT_EQ(error_text(broken.error()).rfind("Couldn't read the SVG: ", 0), 0u)
      << error_text(broken.error());

  // The parser's text comes with its own line breaks, at its end and, where it quotes the
  // document (a namespace that is not a URI, with a line feed in it), inside; a message is one
  // line all the same.
  static const char* const kUnparsed[] = {
      "<svg xmlns='http://www.w3.org/2000/svg' xmlns:a='line&#10;break'/>",
      "<svg xmlns='http://www.w3.org/2000/svg'>\n<g>\n</svg>\n",
      "<svg xmlns='http://www.w3.org/2000/svg'><rect width='1' height='1'></svg>",
      "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg'>&undeclared;</svg>",
      "\n\n<svg\nxmlns='http://www.w3.org/2000/svg'\n<g/></svg>",
  };
  for (const char* text : kUnparsed) {
    SCOPED_TRACE(text);
    Result<Picture> unparsed = render_svg(dir.write("u.svg", text), kSvgTarget);
    ASSERT_FALSE(unparsed);
    const std::string message = error_text(unparsed.error());
    EXPECT_EQ(message.rfind("Couldn't read the SVG: ", 0), 0u) << message;
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
    EXPECT_EQ(message.back(), '.') << message;
  }

  // Too wide for a row, or past the decoding limit of every codec (refused before any canvas is
  // made, so these take no memory).
  for (std::string_view size : {"width='600000000' height='1'", "width='16000' height='16000'",
                                "width='100000' height='100000'", "width='200000' height='700'"}) {
    Result<Picture> large = render_svg(dir.write("large.svg", svg(size, "")), kSvgTarget);
    ASSERT_FALSE(large) << size;
    EXPECT_EQ(error_text(large.error()), "The SVG is too large.") << size;
  }
}

// Text in a small drawing enlarged a hundred times over draws, and goes on drawing in the same
// thread however often, after and before text of the same face at its own size.
TEST(RenderSvg, EnlargedTextDrawsAgainAndAgain) {
  ScratchFolder dir;
  const auto small = dir.write(
      "small.svg", svg("width='16' height='16'", "<text x='0' y='14' font-size='40px'>Wg</text>"));
  const auto plain = dir.write("plain.svg", svg("width='2048' height='64'",
                                                "<text x='0' y='50' font-size='40px'>Wg</text>"));
  static const struct {
    const char* name;
    uint32_t height;
    size_t least_ink;  // of every 16th pixel
  } rows[] = {
      {"plain.svg", 64, 5}, {"small.svg", 2048, 1000}, {"small.svg", 2048, 1000},
      {"plain.svg", 64, 5}, {"small.svg", 2048, 1000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Result<Picture> p = render_svg(dir / row.name, kSvgTarget);
    ASSERT_TRUE(p) << error_text(p.error());
    ASSERT_EQ(p->width(), kSvgTarget);
    ASSERT_EQ(p->height(), row.height);
    size_t inked = 0;
    for (uint32_t y = 0; y < p->height(); y += 4) {
      for (uint32_t x = 0; x < p->width(); x += 4)
        inked += p->row(y)[4 * x + 3] != 0;
    }
    EXPECT_GE(inked, row.least_ink);
  }
}

// librsvg's own drawing of `document` at `width` x `height`: the document laid into a viewport of
// that size, which its viewBox maps onto. Opaque drawings only, so cairo's premultiplied words
// need no straightening.
Picture renderers_own(std::string_view document, uint32_t width, uint32_t height) {
  const picture_internal::SvgLibrary& f = **picture_internal::svg_library();
  Result<Picture> out = Picture::blank(width, height, PixelLayout::rgba8);
  GInputStream* stream = f.g_memory_input_stream_new_from_data(
      document.data(), static_cast<gssize>(document.size()), nullptr);
  RsvgHandle* handle = f.rsvg_handle_new_with_flags(RSVG_HANDLE_FLAGS_NONE);
  EXPECT_TRUE(f.rsvg_handle_read_stream_sync(handle, stream, nullptr, nullptr));
  cairo_surface_t* surface = f.cairo_image_surface_create_for_data(
      out->pixels().data(), CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height),
      static_cast<int>(out->stride()));
  cairo_t* cr = f.cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
  EXPECT_TRUE(f.rsvg_handle_render_document(handle, cr, &viewport, nullptr));
  f.cairo_destroy(cr);
  f.cairo_surface_flush(surface);
  f.cairo_surface_destroy(surface);
  f.g_object_unref(handle);
  f.g_object_unref(stream);
  uint8_t* p = out->pixels().data();
  for (size_t i = 0; i < size_t{width} * height; ++i, p += 4) {
    uint32_t word;
    std::memcpy(&word, p, 4);
    const uint8_t rgba[4] = {static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 8),
                             static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 24)};
    std::memcpy(p, rgba, 4);
  }
  return std::move(*out);
}

double rmse(const Picture& a, const Picture& b) {
  double sum = 0;
  const std::span<const uint8_t> x = a.pixels(), y = b.pixels();
  for (size_t i = 0; i < x.size(); ++i) {
    const double d = (x[i] - y[i]) / 255.0;
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(x.size()));
}

// A small drawing enlarged to the target comes out as librsvg draws it at that size: pattern
// tiles start where they start there, and gradients, filters and markers are made at the pixels
// they fill, not enlarged from the drawing's own size. Each holds a line of text, as drawings
// of that kind often do, which must not change how the rest is enlarged.
TEST(RenderSvg, EnlargedDrawingsMatchTheRenderersOwnDrawingAtThatSize) {
  static const struct {
    const char* what;
    const char* body;
  } rows[] = {
      {"pattern",
       "<defs><pattern id='p' patternUnits='userSpaceOnUse' x='3.3' y='1.7' width='13.7' "
       "height='9.1'><rect width='6.1' height='4.3' fill='#c03'/><circle cx='10' cy='7' r='2.2' "
       "fill='#06c'/></pattern></defs><rect x='20' y='20' width='440' height='300' "
       "fill='url(#p)'/>"},
      {"pattern of the box",
       "<defs><pattern id='p' width='0.07' height='0.11'><rect width='9' height='5' "
       "fill='#393'/></pattern></defs><circle cx='240' cy='170' r='150' fill='url(#p)'/>"},
      {"gradient",
       "<defs><linearGradient id='g' gradientUnits='userSpaceOnUse' x1='10' x2='23.3' "
       "spreadMethod='repeat'><stop offset='0' stop-color='#f00'/><stop offset='1' "
       "stop-color='#00f'/></linearGradient></defs><rect x='10' y='10' width='460' "
       "height='300' fill='url(#g)'/>"},
      {"filter",
       "<defs><filter id='f'><feGaussianBlur stdDeviation='1.5'/><feOffset dx='2.5' "
       "dy='1.5'/></filter></defs><g filter='url(#f)'><rect x='40' y='40' width='3' height='200' "
       "fill='#000'/><rect x='100' y='60' width='200' height='2' fill='#808'/></g>"},
      {"marker",
       "<defs><marker id='m' markerWidth='6' markerHeight='6' refX='3' refY='3'><path d='M0 0 "
       "L6 3 L0 6 z' fill='#333'/></marker></defs><path d='M30 40 L200 90 L400 60 L450 300' "
       "stroke='#000' fill='none' marker-start='url(#m)' marker-mid='url(#m)' "
       "marker-end='url(#m)'/>"},
  };
  ScratchFolder dir;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string document =
        svg("width='480' height='360' viewBox='0 0 480 360'",
            std::string("<rect width='480' height='360' fill='#fff'/>") + row.body +
                "<text x='20' y='350' font-size='18'>$Revision: 1.7 $</text>");
    Result<Picture> p = render_svg(dir.write("a.svg", document), kSvgTarget);
    ASSERT_TRUE(p) << error_text(p.error());
    ASSERT_EQ(p->width(), 2048u);
    ASSERT_EQ(p->height(), 1536u);
    EXPECT_LT(rmse(*p, renderers_own(document, 2048, 1536)), 0.004);
  }
}

TEST(RenderSvg, StopsWhenCancelled) {
  ScratchFolder dir;
  std::stop_source source;
  source.request_stop();
  Result<Picture> p = render_svg(dir.write("c.svg", svg("width='4' height='4'", "")), kSvgTarget,
                                 source.get_token());
  ASSERT_FALSE(p);
  EXPECT_TRUE(p.error().is_cancelled());
}

// ASCII text in UTF-16, little-endian, without a byte-order mark.
std::string utf16le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) {
    out += c;
    out += '\0';
  }
  return out;
}

// `count` copies of `step` with "{0}" its number and "{1}" the next.
std::string steps(std::string_view step, int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += fmt::format(fmt::runtime(step), i, i + 1);
  return out;
}

std::string nested(std::string_view open, std::string_view close, int count,
                   std::string_view inside) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += open;
  out += inside;
  for (int i = 0; i < count; ++i)
    out += close;
  return out;
}

// Runs `work` on a thread with a stack of 256 KiB, far less than a drawing of a thousand elements
// needs, and waits for it.
template <class Work>
void on_small_stack(Work work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 256 << 10);
  pthread_t thread;
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* w) -> void* {
                  (*static_cast<Work*>(w))();
                  return nullptr;
                },
                &work),
            0);
  pthread_attr_destroy(&attributes);
  pthread_join(thread, nullptr);
}

// The renderer recurses through groups and what elements refer to on the thread that draws; a
// drawing deeper than any real one is refused with a sentence by the preview's road and by a
// conversion, and the process lives on. The deepest drawings taken draw, whatever the stack of
// the thread that asks.
TEST(RenderSvg, DeepDrawingsAreRefusedAndTheProcessLives) {
  const std::string refused =
      "Couldn't read deep.svg: its groups and references nest too deeply to draw.";
  const std::string unreadable =
      "Couldn't read the SVG: it holds text in an encoding other than UTF-8 or UTF-16, which "
      "can't be drawn.";
  const std::string chain = "<g id='d{0}'><use href='#d{1}'/></g>";
  const std::string marker =
      "<marker id='k{0}'><path d='M0 0L5 5' stroke='black' marker-start='url(#k{1})'/></marker>";
  auto marker_chain = [&](int count) {
    return "<defs>" + steps(marker, count) +
           fmt::format("<marker id='k{}'><rect width='3' height='3'/></marker></defs>", count) +
           "<path d='M0 0L10 10' stroke='black' marker-start='url(#k0)'/>";
  };
  // A file beside the drawing, holding a chain of its own.
  const std::string sprites =
      svg("", "<defs>" + steps(chain, 1000) + "<rect id='d1000' width='4' height='4'/></defs>");
  const struct Row {
    const char* name;
    std::function<std::string()> body;
    const char* expected;  // "" when it draws
    // Files beside the drawing: their names and contents.
    std::vector<std::pair<const char*, std::string>> beside = {};
    // The declarations of the document type's internal subset.
    std::string entities = "";
    // The file's bytes made from its text; as they are when null.
    std::string (*encode)(std::string) = nullptr;
  } rows[] = {
      {"1,000 chained groups",
       [&] { return steps(chain, 1000) + "<rect id='d1000' width='4' height='4'/>"; },
       refused.c_str()},
      {"100,000 chained groups",
       [&] { return steps(chain, 100'000) + "<rect id='d100000' width='4' height='4'/>"; },
       refused.c_str()},
      {"100,000 nested groups", [] { return nested("<g>", "</g>", 100'000, "<rect/>"); },
       refused.c_str()},
      {"a chain of 600 patterns",
       [] {
         return "<defs>" +
                steps(
                    "<pattern id='p{0}' width='1' height='1' patternUnits='userSpaceOnUse'>"
                    "<rect width='4' height='4' fill='url(#p{1})'/></pattern>",
                    600) +
                "</defs><rect width='4' height='4' fill='url(#p0)'/>";
       },
       refused.c_str()},
      {"a chain of 600 markers", [&] { return marker_chain(600); }, refused.c_str()},
      {"a chain of 600 masks",
       [] {
         return "<defs>" +
                steps(
                    "<mask id='m{0}'><rect width='4' height='4' fill='white' "
                    "mask='url(#m{1})'/></mask>",
                    600) +
                "</defs><rect width='4' height='4' mask='url(#m0)'/>";
       },
       refused.c_str()},
      {"a chain of 400 filters drawing elements",
       [] {
         return "<defs>" +
                steps(
                    "<filter id='f{0}'><feImage href='#r{0}'/></filter>"
                    "<rect id='r{0}' width='4' height='4' filter='url(#f{1})'/>",
                    400) +
                "</defs><rect width='4' height='4' filter='url(#f0)'/>";
       },
       refused.c_str()},
      {"a chain of 600 markers through a style sheet's classes",
       [] {
         return "<style>" + steps(".c{0} {{ marker-start: url(#k{0}) }}", 600) + "</style><defs>" +
                steps(
                    "<marker id='k{0}'><path class='c{1}' d='M0 0L5 5' stroke='black'/>"
                    "</marker>",
                    600) +
                "</defs><path class='c0' d='M0 0L10 10' stroke='black'/>";
       },
       refused.c_str()},
      {"1,000 chained groups named by character references",
       [] {
         return steps("<g id='d{0}'><use href='&#35;&#x64;{1}'/></g>", 1000) +
                "<rect id='d1000' width='4' height='4'/>";
       },
       refused.c_str()},
      {"1,000 chained groups whose uses come from entities",
       [] {
         return steps("<g id='d{0}'>&u{1};</g>", 1000) + "<rect id='d1000' width='4' height='4'/>";
       },
       refused.c_str(),
       {},
       steps("<!ENTITY u{1} \"<use href='#d{1}'/>\">", 1000)},
      // The quote an entity brings into an attribute's value is part of the value.
      {"1,000 chained groups whose references come from entities holding a quote",
       [] {
         return steps("<g id='d{0}&quot;'><use href=\"&r{1};\"/></g>", 1000) +
                "<rect id='d1000&quot;' width='4' height='4'/>";
       },
       refused.c_str(),
       {},
       steps("<!ENTITY r{1} '#d{1}\"'>", 1000)},
      {"1,000 chained groups behind a CDATA section and a processing instruction",
       [] {
         return steps(
                    "<g id='d{0}'><text><![CDATA[</text></g>]]></text><?x </g>?>"
                    "<use href='#d{1}'/></g>",
                    1000) +
                "<rect id='d1000' width='4' height='4'/>";
       },
       refused.c_str()},
      {"1,000 chained groups included from another file",
       [] {
         return std::string(
             "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='sprites.svg' "
             "parse='xml'/><use href='#d0'/>");
       },
       refused.c_str(),
       {{"sprites.svg", sprites}}},
      {"1,000 chained groups included from a data: address",
       [&] {
         Result<std::string> url = data_url(
             "application/xml", {reinterpret_cast<const uint8_t*>(sprites.data()), sprites.size()});
         return "<xi:include xmlns:xi='http://www.w3.org/2001/XInclude' href='" + url.value_or("") +
                "' parse='xml'/><use href='#d0'/>";
       },
       refused.c_str()},
      {"a chain of 600 markers through an imported style sheet's classes",
       [] {
         return "<style>@import url(chain.css);</style><defs>" +
                steps(
                    "<marker id='k{0}'><path class='c{1}' d='M0 0L5 5' stroke='black'/>"
                    "</marker>",
                    600) +
                "</defs><path class='c0' d='M0 0L10 10' stroke='black'/>";
       },
       refused.c_str(),
       {{"chain.css", steps(".c{0} {{ marker-start: url(#k{0}) }}\n", 600)}}},
      {"3,000 groups of two drawings beside it, each using the next in the other",
       [] { return std::string("<use href='a.svg#x0'/>"); },
       refused.c_str(),
       {{"a.svg",
         svg("", "<defs>" + steps("<g id='x{0}'><use href='b.svg#y{0}'/></g>", 3000) + "</defs>")},
        {"b.svg", svg("", "<defs>" + steps("<g id='y{0}'><use href='a.svg#x{1}'/></g>", 3000) +
                              "</defs>")}}},
      {"100,000 chained groups in UTF-16",
       [&] { return steps(chain, 100'000) + "<rect id='d100000' width='4' height='4'/>"; },
       refused.c_str(),
       {},
       "",
       [](std::string text) { return "\xFF\xFE" + utf16le(text); }},
      {"UTF-16 without a byte-order mark",
       [&] { return steps(chain, 100'000); },
       unreadable.c_str(),
       {},
       "",
       [](std::string text) { return utf16le(text); }},
      {"UTF-16 big-endian without a byte-order mark",
       [&] { return steps(chain, 100'000); },
       unreadable.c_str(),
       {},
       "",
       [](std::string text) {
         return std::string(1, '\0') + utf16le(text).substr(0, text.size() * 2 - 1);
       }},
      {"UTF-32 with its byte-order mark",
       [&] { return steps(chain, 100'000); },
       unreadable.c_str(),
       {},
       "",
       [](std::string text) { return std::string("\xFF\xFE\0\0", 4) + utf16le(utf16le(text)); }},
      {"EBCDIC",
       [&] { return steps(chain, 100'000); },
       unreadable.c_str(),
       {},
       "",
       [](std::string text) { return "\x4C\x6F\xA7\x94" + text; }},
      {"declared in UTF-7",
       [&] { return steps(chain, 100'000); },
       unreadable.c_str(),
       {},
       "",
       [](std::string text) { return "<?xml version='1.0' encoding='UTF-7'?>" + text; }},
      {"declared in UTF-16 without being so",
       [&] { return steps(chain, 100'000); },
       unreadable.c_str(),
       {},
       "",
       [](std::string text) { return "<?xml version='1.0' encoding=\"utf-16\"?>" + text; }},
      {"a drawing of a usual depth in UTF-16 declared so",
       [&] { return steps(chain, 5) + "<rect id='d5' width='4' height='4'/>"; },
       "",
       {},
       "",
       [](std::string text) {
         return "\xFF\xFE" + utf16le("<?xml version='1.0' encoding='UTF-16'?>" + text);
       }},
      {"a drawing of a usual depth declared in Latin-1 behind a UTF-8 mark",
       [&] { return steps(chain, 5) + "<rect id='d5' width='4' height='4'/>"; },
       "",
       {},
       "",
       [](std::string text) {
         return "\xEF\xBB\xBF<?xml version='1.0' encoding='ISO-8859-1'?>" + text;
       }},
      // Each document's entities below the bound, theirs together past it.
      {"entities of a drawing and the one it links to that stand for too much together",
       [] { return steps("<desc>&e;</desc>", 9) + "<use href='b.svg#r'/>"; },
       "Couldn't read the SVG: its entities stand for more text than a drawing can hold.",
       {{"b.svg",
         "<!DOCTYPE svg [<!ENTITY e '" + std::string(1 << 20, ' ') + "'>]>" +
             svg("", steps("<desc>&e;</desc>", 9) + "<rect id='r' width='4' height='4'/>")}},
       "<!ENTITY e '" + std::string(1 << 20, ' ') + "'>"},
      {"a drawing of a usual depth",
       [&] {
         return nested("<g opacity='0.9'>", "</g>", 40,
                       "<defs>" + steps(chain, 5) +
                           "<rect id='d5' width='4' height='4'/></defs><use href='#d0'/>") +
                marker_chain(3);
       },
       ""},
      {"the deepest chain of markers taken", [&] { return marker_chain(500); }, ""},
      {"250 nested groups",
       [] { return nested("<g>", "</g>", 250, "<rect width='4' height='4'/>"); }, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ScratchFolder dir;
    std::string body = row.body();
    const std::string doctype = row.entities.empty() ? "" : "<!DOCTYPE svg [" + row.entities + "]>";
    for (const auto& [name, text] : row.beside)
      dir.write(name, text);
    std::string text = doctype + svg("width='8' height='8'", body);
    const auto path = dir.write("deep.svg", row.encode ? row.encode(std::move(text)) : text);
    Result<FittingPicture> preview = open_picture_to_fit(path, 512);
    const auto output = dir / "deep.png";
    std::filesystem::remove(output);
    Result<std::filesystem::path> converted =
        convert_picture(path, Format::png, output, testing::plain_context());
    if (*row.expected) {
      ASSERT_FALSE(preview);
      EXPECT_EQ(error_text(preview.error()), row.expected);
      ASSERT_FALSE(converted);
      EXPECT_EQ(error_text(converted.error()), row.expected);
      EXPECT_FALSE(std::filesystem::exists(output));
      continue;
    }
    ASSERT_TRUE(preview) << error_text(preview.error());
    EXPECT_EQ(preview->picture.width(), 2048u);
    ASSERT_TRUE(converted) << error_text(converted.error());
    Result<Picture> small_stack = fail(CoreError::cancelled());
    on_small_stack([&] { small_stack = render_svg(path, 8); });
    ASSERT_TRUE(small_stack) << error_text(small_stack.error());
    // Something of the drawing is drawn: its top-left pixel.
    EXPECT_NE(small_stack->pixels()[3], 0);
  }
}

// Entities that each stand for the next twice, a hundred thousand deep: counting what they stand
// for needs no deep stack, and finds it too much.
TEST(RenderSvg, DeepEntitiesAreRefused) {
  ScratchFolder dir;
  std::string doctype = "<!DOCTYPE svg [";
  for (int i = 0; i < 100'000; ++i)
    doctype += fmt::format("<!ENTITY e{0} \"&e{1};&e{1};\">", i, i + 1);
  doctype += "<!ENTITY e100000 \"a\">]>";
  const auto path = dir.write("e.svg", doctype + svg("width='8' height='8'", "<text>&e0;</text>"));
  Result<Picture> p = render_svg(path, kSvgTarget);
  ASSERT_FALSE(p);
  EXPECT_EQ(error_text(p.error()),
            "Couldn't read the SVG: its entities stand for more text than a drawing can hold.");
}

}  // namespace
}  // namespace tovik
