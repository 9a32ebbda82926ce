// TIFF through libtiff. The first directory is read: 8-bit, 16-bit and float samples are kept
// whether they are stored in strips or tiles, interleaved or in separate planes, and bilevel and
// other gray below 8 bits becomes gray8; everything else (palettes, YCbCr, CMYK) goes through
// libtiff's RGBA reader, which premultiplies, so its alpha is undone afterwards.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <new>

#include <tiffio.h>

#include "core/base/loaded_library.hpp"
#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"

namespace tovik::picture_internal {

namespace {

// libtiff, with the compression libraries it needs (zstd, lzma, LERC, JBIG, libdeflate), is
// opened on first use rather than linked (see loaded_library.hpp): few processes meet a TIFF.
struct TiffLibrary {
  // Each pointer has the name of its libtiff function, because TOVIK_BIND uses one word both as
  // the field and as the symbol to look up. The types come from tiffio.h, so calls are checked
  // like direct ones. A function added here needs its own TOVIK_BIND line, or its pointer stays
  // null.
  decltype(&::TIFFClientOpenExt) TIFFClientOpenExt = nullptr;
  decltype(&::TIFFClose) TIFFClose = nullptr;
  decltype(&::TIFFComputeStrip) TIFFComputeStrip = nullptr;
  decltype(&::TIFFComputeTile) TIFFComputeTile = nullptr;
  decltype(&::TIFFDefaultStripSize) TIFFDefaultStripSize = nullptr;
  decltype(&::TIFFGetField) TIFFGetField = nullptr;
  decltype(&::TIFFGetFieldDefaulted) TIFFGetFieldDefaulted = nullptr;
  decltype(&::TIFFIsTiled) TIFFIsTiled = nullptr;
  decltype(&::TIFFOpenExt) TIFFOpenExt = nullptr;
  decltype(&::TIFFOpenOptionsAlloc) TIFFOpenOptionsAlloc = nullptr;
  decltype(&::TIFFOpenOptionsFree) TIFFOpenOptionsFree = nullptr;
  decltype(&::TIFFOpenOptionsSetErrorHandlerExtR) TIFFOpenOptionsSetErrorHandlerExtR = nullptr;
  decltype(&::TIFFOpenOptionsSetMaxSingleMemAlloc) TIFFOpenOptionsSetMaxSingleMemAlloc = nullptr;
  decltype(&::TIFFOpenOptionsSetWarningHandlerExtR) TIFFOpenOptionsSetWarningHandlerExtR = nullptr;
  decltype(&::TIFFRGBAImageBegin) TIFFRGBAImageBegin = nullptr;
  decltype(&::TIFFRGBAImageEnd) TIFFRGBAImageEnd = nullptr;
  decltype(&::TIFFRGBAImageGet) TIFFRGBAImageGet = nullptr;
  decltype(&::TIFFRGBAImageOK) TIFFRGBAImageOK = nullptr;
  decltype(&::TIFFReadEncodedStrip) TIFFReadEncodedStrip = nullptr;
  decltype(&::TIFFReadEncodedTile) TIFFReadEncodedTile = nullptr;
  decltype(&::TIFFReadScanline) TIFFReadScanline = nullptr;
  decltype(&::TIFFSetField) TIFFSetField = nullptr;
  decltype(&::TIFFWriteDirectory) TIFFWriteDirectory = nullptr;
  decltype(&::TIFFWriteScanline) TIFFWriteScanline = nullptr;
  decltype(&::TIFFScanlineSize64) TIFFScanlineSize64 = nullptr;
  decltype(&::TIFFStripSize64) TIFFStripSize64 = nullptr;
  decltype(&::TIFFTileRowSize64) TIFFTileRowSize64 = nullptr;
  decltype(&::TIFFTileSize64) TIFFTileSize64 = nullptr;
};

// The static result is made once and returned to later callers too, whether or not the library
// could be opened. Callers test ready() on it before they go through lib().
const BoundLibrary<TiffLibrary>& tiff_load() {
  // The number in the soname is libtiff's ABI version and has to agree with the tiffio.h that
  // gives the pointer types.
  static constexpr const char* kSonames[] = {"libtiff.so.6"};
  // Made by the first caller while any others wait.
  static const BoundLibrary<TiffLibrary> load = bind_library<TiffLibrary>(
      kSonames, "The TIFF library (libtiff)", [](LoadedLibraries& opened, TiffLibrary& f) {
#define TOVIK_BIND(name) opened.bind(f.name, #name)
        TOVIK_BIND(TIFFClientOpenExt);
        TOVIK_BIND(TIFFClose);
        TOVIK_BIND(TIFFComputeStrip);
        TOVIK_BIND(TIFFComputeTile);
        TOVIK_BIND(TIFFDefaultStripSize);
        TOVIK_BIND(TIFFGetField);
        TOVIK_BIND(TIFFGetFieldDefaulted);
        TOVIK_BIND(TIFFIsTiled);
        TOVIK_BIND(TIFFOpenExt);
        TOVIK_BIND(TIFFOpenOptionsAlloc);
        TOVIK_BIND(TIFFOpenOptionsFree);
        TOVIK_BIND(TIFFOpenOptionsSetErrorHandlerExtR);
        TOVIK_BIND(TIFFOpenOptionsSetMaxSingleMemAlloc);
        TOVIK_BIND(TIFFOpenOptionsSetWarningHandlerExtR);
        TOVIK_BIND(TIFFRGBAImageBegin);
        TOVIK_BIND(TIFFRGBAImageEnd);
        TOVIK_BIND(TIFFRGBAImageGet);
        TOVIK_BIND(TIFFRGBAImageOK);
        TOVIK_BIND(TIFFReadEncodedStrip);
        TOVIK_BIND(TIFFReadEncodedTile);
        TOVIK_BIND(TIFFReadScanline);
        TOVIK_BIND(TIFFSetField);
        TOVIK_BIND(TIFFWriteDirectory);
        TOVIK_BIND(TIFFWriteScanline);
        TOVIK_BIND(TIFFScanlineSize64);
        TOVIK_BIND(TIFFStripSize64);
        TOVIK_BIND(TIFFTileRowSize64);
        TOVIK_BIND(TIFFTileSize64);
#undef TOVIK_BIND
      });
  return load;
}

// The library after tiff_load().ready() has given it.
const TiffLibrary& lib() {
  // Nothing is checked here: read_header and write_tiff call ready() first, and the other uses
  // come after one of those.
  return tiff_load().functions;
}

// The handle libtiff passes back to these callbacks is the FILE* that read_header gave to
// TIFFClientOpenExt.
std::FILE* stream(thandle_t h) {
  return static_cast<std::FILE*>(h);
}

tmsize_t read_proc(thandle_t h, void* buffer, tmsize_t size) {
  return static_cast<tmsize_t>(std::fread(buffer, 1, static_cast<size_t>(size), stream(h)));
}
// The client interface wants a write callback even for a file opened for reading; this one reports
// that no bytes were written.
tmsize_t no_write(thandle_t, void*, tmsize_t) {
  return 0;
}
// Like lseek, this gives the new position rather than fseeko's zero, and all ones on failure. An
// offset above INT64_MAX would turn negative in the signed off_t, so it is refused before the
// cast.
toff_t seek_proc(thandle_t h, toff_t offset, int whence) {
  if (offset > static_cast<toff_t>(INT64_MAX)) return static_cast<toff_t>(-1);
  if (fseeko(stream(h), static_cast<off_t>(offset), whence) != 0) return static_cast<toff_t>(-1);
  return static_cast<toff_t>(ftello(stream(h)));
}
// TIFFClose calls this, so closing the TIFF leaves the FILE open for whoever owns it.
int no_close(thandle_t) {
  return 0;
}
// The size is the position at the end of the stream; the earlier position is then restored, so
// that asking for the size doesn't move the next read.
toff_t size_proc(thandle_t h) {
  const off_t here = ftello(stream(h));
  fseeko(stream(h), 0, SEEK_END);
  const off_t end = ftello(stream(h));
  fseeko(stream(h), here, SEEK_SET);
  return static_cast<toff_t>(end);
}
// Zero tells libtiff that the file can't be mapped, so the data comes through read_proc and
// seek_proc.
int no_map(thandle_t, void**, toff_t*) {
  return 0;
}
void no_unmap(thandle_t, void*, toff_t) {}

// libtiff's messages are not shown; a failing call is reported by its result.
int quiet(TIFF*, void*, const char*, const char*, va_list) {
  // A nonzero result ends the handling of the message; with zero libtiff would go on to its global
  // handler, which prints to stderr by default.
  return 1;
}

// The options for both reading and writing. The caller frees them once the open call has returned,
// as libtiff keeps its own copy of the settings. Null means that they couldn't be allocated.
TIFFOpenOptions* quiet_options() {
  TIFFOpenOptions* options = lib().TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  // This bounds each single allocation by libtiff, not their sum, so that sizes claimed by a file
  // can't ask for a huge buffer.
  lib().TIFFOpenOptionsSetMaxSingleMemAlloc(options, static_cast<tmsize_t>(kDecodeMemoryLimit));
  lib().TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  lib().TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  return options;
}

// TIFFGetFieldDefaulted writes through a variadic pointer the compiler can't check, so T must be
// exactly the type libtiff uses for the tag: uint16_t for the orientation, uint32_t for a tile
// width. A wrong width would corrupt the stack or leave part of the value unset. The fallback
// serves tags that are absent and have no default in libtiff.
template <class T>
T field(TIFF* tif, ttag_t tag, T fallback) {
  T value = fallback;
  if (!lib().TIFFGetFieldDefaulted(tif, tag, &value)) return fallback;
  return value;
}

// Divides the colour channels by alpha, the last channel, rounding to the nearest value. With a =
// 32768, v = 16384 becomes (65535 * 16384 + 16384) / 32768 = 32768. A colour greater than its
// alpha would pass the range, so it is held at 65535: v = 40000 with a = 20000 would otherwise
// give 131070.
void unpremultiply16(uint8_t* p, size_t pixels, uint32_t channels) {
  for (size_t i = 0; i < pixels; ++i, p += 2 * channels) {
    const uint32_t a = load_u16(p + 2 * (channels - 1));
    // Zero alpha can't be divided by, so its colours stay as stored; full alpha would change
    // nothing.
    if (a == 0 || a == 65535) continue;
    for (uint32_t c = 0; c + 1 < channels; ++c) {
      const uint64_t v = load_u16(p + 2 * c);
      store_u16(p + 2 * c,
                static_cast<uint16_t>(std::min<uint64_t>(65535, (65535 * v + a / 2) / a)));
    }
  }
}

// The float counterpart of unpremultiply16, without a clamp: colours above 1 are kept.
void unpremultiply_float(uint8_t* p, size_t pixels, uint32_t channels) {
  for (size_t i = 0; i < pixels; ++i, p += 4 * channels) {
    const float a = load_f32(p + 4 * (channels - 1));
    // Written as a negated comparison so that a NaN alpha is skipped along with zero and negative
    // ones.
    if (!(a > 0.0f) || a == 1.0f) continue;
    for (uint32_t c = 0; c + 1 < channels; ++c)
      store_f32(p + 4 * c, load_f32(p + 4 * c) / a);
  }
}

// Decodes in two steps that must come in order. read_header opens the file, chooses a route and
// records it in the members; read_pixels then follows that route into a picture of the size and
// layout the header gave. The routes are whole blocks (blocks_), single scanlines straight into
// the picture, and the RGBA reader when direct_ is false.
class TiffDecoder final : public PictureDecoder {
 public:
  explicit TiffDecoder(std::FILE* file) : file_(file) {}
  // When the library couldn't be loaded tif_ is still null, and the test keeps lib() from being
  // used.
  ~TiffDecoder() override {
    if (tif_) lib().TIFFClose(tif_);
  }

  Result<PictureHeader> read_header() override {
    if (auto ready = tiff_load().ready(); !ready) return fail(ready.error());
    TIFFOpenOptions* options = quiet_options();
    if (!options) return fail(too_large_to_decode());
    // In the mode, "r" opens for reading and "m" turns off memory mapping.
    tif_ = lib().TIFFClientOpenExt("picture", "rm", file_, read_proc, no_write, seek_proc, no_close,
                                   size_proc, no_map, no_unmap, options);
    lib().TIFFOpenOptionsFree(options);
    if (!tif_) return fail(damaged(CodecFormat::tiff));

    PictureHeader header;
    uint32_t width = 0, height = 0;
    // The size has no usable default, so plain TIFFGetField is used and an absent tag makes the
    // file damaged.
    if (!lib().TIFFGetField(tif_, TIFFTAG_IMAGEWIDTH, &width) ||
        !lib().TIFFGetField(tif_, TIFFTAG_IMAGELENGTH, &height)) {
      return fail(damaged(CodecFormat::tiff));
    }
    header.width = width;
    header.height = height;
    // Orientations run from 1 to 8; other values are treated as 1, rows from the top and columns
    // from the left. The pixels aren't turned here, only the number is passed on.
    const uint16_t orientation = field<uint16_t>(tif_, TIFFTAG_ORIENTATION, 1);
    header.orientation =
        orientation >= 1 && orientation <= 8 ? static_cast<uint8_t>(orientation) : 1;

    const uint16_t spp = field<uint16_t>(tif_, TIFFTAG_SAMPLESPERPIXEL, 1);
    const uint16_t bps = field<uint16_t>(tif_, TIFFTAG_BITSPERSAMPLE, 1);
    const uint16_t format = field<uint16_t>(tif_, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    const uint16_t photometric = field<uint16_t>(tif_, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    const uint16_t planar = field<uint16_t>(tif_, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // The array belongs to libtiff and mustn't be freed; it may be null when the count is zero.
    uint16_t extra_count = 0;
    uint16_t* extra = nullptr;
    lib().TIFFGetFieldDefaulted(tif_, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
    // An extra sample of whatever declared kind is taken as alpha, but only a first one marked as
    // associated has its colours divided by it later.
    has_alpha_ = extra_count > 0;
    associated_ = extra_count > 0 && extra && extra[0] == EXTRASAMPLE_ASSOCALPHA;

    const bool gray =
        photometric == PHOTOMETRIC_MINISBLACK && (spp == 1 || (spp == 2 && has_alpha_));
    const bool rgb = photometric == PHOTOMETRIC_RGB && (spp == 3 || (spp == 4 && has_alpha_));
    const bool plain_int = format == SAMPLEFORMAT_UINT && (bps == 8 || bps == 16);
    const bool plain_float = format == SAMPLEFORMAT_IEEEFP && bps == 32 && rgb;
    // Gray below 8 bits is accepted with either black or white at zero; 8-bit and 16-bit gray with
    // white at zero isn't direct and goes to the RGBA reader.
    low_gray_ = (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) &&
                spp == 1 && format == SAMPLEFORMAT_UINT && (bps == 1 || bps == 2 || bps == 4);
    white_is_zero_ = photometric == PHOTOMETRIC_MINISWHITE;
    bits_ = bps;
    direct_ = ((gray || rgb) && (plain_int || plain_float)) || low_gray_;
    // Low gray takes the block route even when it is stored in plain strips, because its samples
    // must be unpacked from a buffer, while the scanline route writes straight into the picture.
    blocks_ = lib().TIFFIsTiled(tif_) || planar == PLANARCONFIG_SEPARATE || low_gray_;
    if (low_gray_) {
      header.layout = PixelLayout::gray8;
    } else if (direct_) {
      // Rows are the sample depth and columns the kind, gray or RGB, without or with alpha. 16-bit
      // gray with alpha has depth 1 and kind 1, which gives gray_alpha16. Float is direct only for
      // RGB, so the first two columns of the last row aren't reached.
      static const PixelLayout kLayouts[3][4] = {
          {PixelLayout::gray8, PixelLayout::gray_alpha8, PixelLayout::rgb8, PixelLayout::rgba8},
          {PixelLayout::gray16, PixelLayout::gray_alpha16, PixelLayout::rgb16, PixelLayout::rgba16},
          {PixelLayout::rgb32f, PixelLayout::rgba32f, PixelLayout::rgb32f, PixelLayout::rgba32f},
      };
      const int depth = plain_float ? 2 : (bps == 16 ? 1 : 0);
      const int kind = (rgb ? 2 : 0) + (has_alpha_ ? 1 : 0);
      header.layout = kLayouts[depth][kind];
    }
    if (direct_ && blocks_) {
      Result<size_t> block = plan_blocks(width, height, spp, planar == PLANARCONFIG_SEPARATE);
      if (!block) return fail(block.error());
      // The block buffer lives beside the picture while reading, so its size is reported with the
      // header.
      header.held_bytes = *block;
    } else if (direct_) {
      // TIFFReadScanline writes a full scanline without being told the room it has, so its size
      // must equal that of one picture row.
      if (lib().TIFFScanlineSize64(tif_) != Picture::byte_size(width, 1, header.layout)) {
        return fail(unsupported(CodecFormat::tiff));
      }
    } else {
      char message[1024] = {0};
      if (!lib().TIFFRGBAImageOK(tif_, message)) return fail(unsupported(CodecFormat::tiff));
      header.layout = has_alpha_ ? PixelLayout::rgba8 : PixelLayout::rgb8;
      // The RGBA reader needs a raster of four bytes a pixel besides the picture.
      const size_t raster = Picture::byte_size(width, height, PixelLayout::rgba8);
      // A size of zero for a picture with nonzero sides is taken to mean that the size can't be
      // represented.
      if (raster == 0 && width != 0 && height != 0) return fail(too_large_to_decode());
      // The raster and the picture exist at the same time: without alpha that is 4 + 3 = 7 bytes a
      // pixel.
      if (raster + Picture::byte_size(width, height, header.layout) > memory_limit()) {
        return fail(too_large_to_decode());
      }
    }
    return header;
  }

  Result<void> read_pixels(Picture& picture) override {
    if (!direct_) return read_rgba(picture);
    if (blocks_) {
      Result<void> read = read_blocks(picture);
      if (!read) return read;
    } else {
      // Rows are read from the top down, since libtiff decodes a compressed strip forward and
      // would have to start it again to go back.
      for (uint32_t y = 0; y < picture.height(); ++y) {
        if (lib().TIFFReadScanline(tif_, picture.row(y).data(), y, 0) < 0) {
          return fail(damaged(CodecFormat::tiff));
        }
      }
    }
    // Only the direct routes arrive here; read_rgba undoes its alpha itself.
    if (associated_) {
      const size_t n = static_cast<size_t>(picture.width()) * picture.height();
      const uint32_t channels = channel_count(picture.layout());
      switch (channel_bytes(picture.layout())) {
        case 1:
          unpremultiply8(picture.pixels(), channels);
          break;
        case 2:
          unpremultiply16(picture.pixels().data(), n, channels);
          break;
        default:
          unpremultiply_float(picture.pixels().data(), n, channels);
          break;
      }
    }
    return {};
  }

 private:
  // Strips or tiles, each holding one plane's samples (all of them when they are interleaved), are
  // read whole through libtiff's own strip and tile interfaces and spread into the picture.
  // Gives the bytes of the one block held at a time.
  Result<size_t> plan_blocks(uint32_t width, uint32_t height, uint16_t spp, bool separate) {
    // RGB in separate planes gives 3 planes of 1 sample each; interleaved RGB gives 1 plane of 3
    // samples.
    planes_ = separate ? spp : 1;
    block_samples_ = separate ? 1 : spp;
    uint64_t row_bytes = 0, block_bytes = 0;
    if (lib().TIFFIsTiled(tif_)) {
      block_w_ = field<uint32_t>(tif_, TIFFTAG_TILEWIDTH, 0);
      block_h_ = field<uint32_t>(tif_, TIFFTAG_TILELENGTH, 0);
      row_bytes = lib().TIFFTileRowSize64(tif_);
      block_bytes = lib().TIFFTileSize64(tif_);
    } else {
      block_w_ = width;
      // A file kept in one strip may have a huge rows-per-strip value, libtiff's default being the
      // largest uint32_t. Held to the height, it can't overflow the row steps in read_blocks.
      block_h_ = std::min(field<uint32_t>(tif_, TIFFTAG_ROWSPERSTRIP, height), height);
      row_bytes = lib().TIFFScanlineSize64(tif_);
      block_bytes = lib().TIFFStripSize64(tif_);
    }
    // The bytes of one row of a block, rounded up to whole bytes: 10 bilevel samples take (10 + 7)
    // / 8 = 2, and 100 pixels of 16-bit RGB take 600. The cast keeps the product in 64 bits.
    const uint64_t packed = (static_cast<uint64_t>(block_w_) * block_samples_ * bits_ + 7) / 8;
    // read_blocks relies on these checks: a zero side would keep its loops from advancing, and its
    // row offsets need tightly packed rows that all lie within the block.
    if (block_w_ == 0 || block_h_ == 0 || row_bytes != packed ||
        block_bytes < row_bytes * block_h_) {
      return fail(unsupported(CodecFormat::tiff));
    }
    // Compared while still 64 bits wide, before the size is narrowed to size_t.
    if (block_bytes > memory_limit()) return fail(too_large_to_decode());
    row_bytes_ = static_cast<size_t>(row_bytes);
    block_bytes_ = static_cast<size_t>(block_bytes);
    return block_bytes_;
  }

  Result<void> read_blocks(Picture& picture) {
    std::vector<uint8_t> block;
    try {
      block.resize(block_bytes_);
    } catch (const std::bad_alloc&) {
      return fail(too_large_to_decode());
    }
    const bool tiled = lib().TIFFIsTiled(tif_);
    const uint32_t channels = channel_count(picture.layout());
    const size_t sample = channel_bytes(picture.layout());
    for (uint16_t plane = 0; plane < planes_; ++plane) {
      for (uint32_t y0 = 0; y0 < picture.height(); y0 += block_h_) {
        // A strip is as wide as the picture, so this loop runs once for strips; only tiles make it
        // step across.
        for (uint32_t x0 = 0; x0 < picture.width(); x0 += block_w_) {
          const tmsize_t got =
              tiled ? lib().TIFFReadEncodedTile(tif_, lib().TIFFComputeTile(tif_, x0, y0, 0, plane),
                                                block.data(), static_cast<tmsize_t>(block.size()))
                    : lib().TIFFReadEncodedStrip(tif_, lib().TIFFComputeStrip(tif_, y0, plane),
                                                 block.data(), static_cast<tmsize_t>(block.size()));
          if (got < 0) return fail(damaged(CodecFormat::tiff));
          // Tiles at the right and bottom edges are stored full size, with padding. In a picture
          // 600 wide, tiles 256 wide start at 0, 256 and 512, and the last gives only 600 - 512 =
          // 88 columns.
          const uint32_t rows = std::min(block_h_, picture.height() - y0);
          const uint32_t cols = std::min(block_w_, picture.width() - x0);
          for (uint32_t r = 0; r < rows; ++r) {
            const uint8_t* s = block.data() + static_cast<size_t>(r) * row_bytes_;
            uint8_t* d = picture.row(y0 + r).data() + static_cast<size_t>(x0) * channels * sample;
            if (low_gray_) {
              spread_low_gray(s, d, cols);
            } else if (planes_ == 1) {
              std::memcpy(d, s, static_cast<size_t>(cols) * channels * sample);
            } else {
              // Each plane fills one channel and leaves the others alone. For the third plane of
              // rgb16, d starts 4 bytes into the pixel and moves on by 6 bytes while s moves by 2.
              d += plane * sample;
              for (uint32_t x = 0; x < cols; ++x, s += sample, d += channels * sample)
                std::memcpy(d, s, sample);
            }
          }
        }
      }
    }
    return {};
  }

  // Samples of 1, 2 or 4 bits, packed from the high bit, become 8-bit gray.
  void spread_low_gray(const uint8_t* s, uint8_t* d, uint32_t cols) const {
    // The largest sample value, which scales to 255. With 2 bits and a first byte of 01100000,
    // sample 1 starts at bit 2; shifting by 8 - 2 - 2 = 4 and masking gives 2, and (2 * 255 + 1) /
    // 3 = 170. If white is zero, that becomes 85. As 1, 2 and 4 divide 8, a sample never crosses a
    // byte.
    const uint32_t most = (1u << bits_) - 1;
    for (uint32_t x = 0; x < cols; ++x) {
      const size_t bit = static_cast<size_t>(x) * bits_;
      const uint32_t v = (s[bit / 8] >> (8 - bits_ - bit % 8)) & most;
      const uint32_t gray = (v * 255 + most / 2) / most;
      d[x] = static_cast<uint8_t>(white_is_zero_ ? 255 - gray : gray);
    }
  }

  Result<void> read_rgba(Picture& picture) {
    std::vector<uint32_t> raster;
    try {
      raster.resize(static_cast<size_t>(picture.width()) * picture.height());
    } catch (const std::bad_alloc&) {
      return fail(too_large_to_decode());
    }
    TIFFRGBAImage image;
    char message[1024] = {0};
    // The 0 asks libtiff not to stop at the first read error.
    if (!lib().TIFFRGBAImageBegin(&image, tif_, 0, message))
      return fail(unsupported(CodecFormat::tiff));
    // Asking for the stored orientation leaves the rows as stored; ours is applied afterwards.
    image.req_orientation = image.orientation;
    const int ok = lib().TIFFRGBAImageGet(&image, raster.data(), picture.width(), picture.height());
    // The image's resources are released before the result is looked at, so that a failed read
    // frees them too.
    lib().TIFFRGBAImageEnd(&image);
    if (!ok) return fail(damaged(CodecFormat::tiff));
    const uint32_t channels = channel_count(picture.layout());
    // d runs on from one row to the next without using the stride, so the picture's rows must
    // follow each other without padding.
    uint8_t* d = picture.pixels().data();
    for (uint32_t px : raster) {
      d[0] = static_cast<uint8_t>(TIFFGetR(px));
      d[1] = static_cast<uint8_t>(TIFFGetG(px));
      d[2] = static_cast<uint8_t>(TIFFGetB(px));
      if (channels == 4) d[3] = static_cast<uint8_t>(TIFFGetA(px));
      d += channels;
    }
    if (channels == 4) unpremultiply8(picture.pixels(), 4);
    return {};
  }

  // Borrowed: the decoder never closes it.
  std::FILE* file_;
  TIFF* tif_ = nullptr;
  bool direct_ = false;
  bool blocks_ = false;
  bool low_gray_ = false;
  bool white_is_zero_ = false;
  // The stored bits per sample, which for low gray differ from the 8 bits of the picture's
  // channels.
  uint16_t bits_ = 8;
  uint16_t planes_ = 1;
  uint16_t block_samples_ = 1;
  uint32_t block_w_ = 0;
  uint32_t block_h_ = 0;
  // The block sizes are set by plan_blocks and mean nothing on the other routes.
  size_t row_bytes_ = 0;
  size_t block_bytes_ = 0;
  bool has_alpha_ = false;
  bool associated_ = false;
};

}  // namespace

// Opens nothing yet, so a missing library or a damaged file is reported by read_header. The FILE
// must stay open for as long as the decoder reads.
std::unique_ptr<PictureDecoder> make_tiff_decoder(std::FILE* file) {
  return std::make_unique<TiffDecoder>(file);
}

Result<void> write_tiff(const Picture& picture, const std::filesystem::path& path) {
  if (picture.empty()) return fail(error_from_message("TIFF can't hold an empty picture."));
  if (auto ready = tiff_load().ready(); !ready) return fail(ready.error());
  TIFFOpenOptions* options = quiet_options();
  if (!options) return fail(error_from_message("There isn't enough memory to write the TIFF."));
  TIFF* tif = lib().TIFFOpenExt(path.c_str(), "w", options);
  lib().TIFFOpenOptionsFree(options);
  if (!tif) return fail(error_from_message("The TIFF file couldn't be created."));

  const PixelLayout layout = picture.layout();
  const uint16_t channels = static_cast<uint16_t>(channel_count(layout));
  const bool is_float = channel_bytes(layout) == 4;
  // TIFFSetField is variadic, so each value must have the type its tag expects. The sample count
  // and depth come before the tags below that depend on them.
  lib().TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, picture.width());
  lib().TIFFSetField(tif, TIFFTAG_IMAGELENGTH, picture.height());
  lib().TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, channels);
  lib().TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(8 * channel_bytes(layout)));
  lib().TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, is_float ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  lib().TIFFSetField(tif, TIFFTAG_PHOTOMETRIC,
                     is_gray(layout) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  lib().TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  lib().TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  if (has_alpha(layout)) {
    // The picture's colours aren't multiplied by alpha, and this says so to readers, TiffDecoder
    // among them. libtiff copies the array, so a local one will do.
    const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
    lib().TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  // The compression must be set before the predictor, whose tag is known to libtiff only once the
  // LZW codec is in place.
  lib().TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  lib().TIFFSetField(tif, TIFFTAG_PREDICTOR,
                     is_float ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
  // libtiff works out the rows per strip from the scanline size, so the width, sample count and
  // depth must already be set.
  lib().TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, lib().TIFFDefaultStripSize(tif, 0));

  // From here failures are noted in ok instead of returned at once, so that TIFFClose is still
  // reached.
  bool ok = true;
  std::vector<uint8_t> row;
  try {
    row.resize(picture.stride());
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // A write the system refused (a full disk) is reported as that failure; libtiff's own reasons
  // as a sentence.
  int write_error = 0;
  // Keeps the errno of the first failure. errno is cleared before each call, so a value left by
  // earlier work isn't blamed on this one.
  const auto wrote = [&](bool done) {
    if (!done && write_error == 0) write_error = errno;
    return done;
  };
  // The predictor works in the buffer it is given, so each row is handed over as a copy.
  for (uint32_t y = 0; ok && y < picture.height(); ++y) {
    std::memcpy(row.data(), picture.row(y).data(), row.size());
    errno = 0;
    ok = wrote(lib().TIFFWriteScanline(tif, row.data(), y, 0) >= 0);
  }
  errno = 0;
  // Writes out what is still buffered and then the directory; it is skipped once a row has failed.
  ok = ok && wrote(lib().TIFFWriteDirectory(tif));
  lib().TIFFClose(tif);
  // The saved code is used because TIFFClose may have changed errno. A zero code means that the
  // system gave no reason, and the general sentence is returned.
  if (!ok && write_error != 0) {
    return fail(CoreError::io(std::error_code(write_error, std::system_category())));
  }
  if (!ok) return fail(error_from_message("The TIFF file couldn't be written."));
  return {};
}

}  // namespace tovik::picture_internal
