// What drawing a page makes the renderer decode its pictures into, counted from the pictures'
// dictionaries and headers before the renderer is asked.
//
// The renderer decodes a picture into a bitmap of the size the picture states, whatever few bytes
// of data it holds, and some decoders need more beside it: a JPEG decoder keeps every
// coefficient of a progressive or many-scan JPEG (two bytes a sample; a JPEG of one scan is
// decoded a few rows at a time), a JPEG 2000 decoder every
// sample as a 32-bit number. A 65500 × 65500 JPEG in a few dozen bytes costs gigabytes. The
// pictures a page draws are found by reading its content streams (content_drawing.hpp) against
// its resources: images and forms named by `Do`, tiling patterns, soft masks of graphics states,
// Type 3 glyphs, inline images, and the same inside every form, pattern, glyph and annotation
// appearance reached, each content read once for each set of resources it is read against.
//
// Each image object counts once however often the page draws it, since the renderer keeps one
// decoded copy of each for the page; an inline image counts each time it appears. A picture
// counts as 4 bytes a pixel (the renderer's widest bitmap; 1 for a stencil mask, or gray or
// indexed samples with no mask, of one channel in its header too) at the larger of its dictionary's
// size and its header's, plus, for a progressive or many-scan JPEG, 2 bytes a sample and, for a
// JPEG 2000 picture, 4 bytes a sample, at its header's size; its soft mask and mask count as
// pictures of their own. A picture whose header cannot be read for a filter in front of it (other
// than Flate or RunLength without parameters, ASCIIHex or ASCII85) counts as past any bound. So
// does a picture behind more filters than kMostFilters, and one whose filters decode tens of
// megabytes without its header showing its size. After
// a filtered inline image, whose end the scan can only guess, every resource of that content counts
// as drawn. A call reads the document it is given and nothing else; the document is the calling
// thread's.
#pragma once

#include <cstdint>
#include <stop_token>

#include <qpdf/QPDFObjectHandle.hh>

namespace tovik::pdf_internal {

// What a page's pictures may decode to, all together: a 600 dpi scan of an A4 page in colour
// (about 35 million pixels) with room to spare.
inline constexpr uint64_t kMaxPageImages = uint64_t{512} << 20;

struct ImageCount {
  enum class Outcome {
    counted,      // `bytes` holds the count, or passes `most` when the pictures do
    too_complex,  // more contents or objects to read than any real page has
    cancelled,
  };
  Outcome outcome = Outcome::counted;
  uint64_t bytes = 0;
};

// Which pictures are counted: those drawing decodes, or those the renderer decodes as soon as
// it parses the page (its inline images, whose end it finds by decoding them), as reading the
// page's text does.
enum class PicturesDecoded { drawing, parsing };

// Counts the pictures `page` draws, its contents read against `resources` (the page's own or an
// ancestor's, found by the caller as the renderer finds them; a null handle for none), stopping
// as soon as the count passes `most`. Throws what qpdf throws for a damaged file.
ImageCount count_page_images(QPDFObjectHandle page, QPDFObjectHandle resources,
                             PicturesDecoded decoded, uint64_t most, const std::stop_token& stop);

}  // namespace tovik::pdf_internal
