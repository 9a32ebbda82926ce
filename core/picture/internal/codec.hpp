// The image codecs behind decode_picture and save_picture: one decoder per readable format, over
// a stdio stream, and the helpers they share.
//
// A decoder reads a header first (its failure reads "Couldn't read {}: {}"), then the pixels (its
// failure is its own sentence alone). Decoders and encoders keep no state beyond one call; each
// object is used by one thread.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/internal/row_gate.hpp"
#include "core/picture/picture.hpp"

namespace tovik::picture_internal {

// The formats the codecs read, each with the label their sentences name it by.
enum class CodecFormat : uint8_t { jpeg, png, gif, webp, tiff, bmp, ico };

std::string_view codec_label(CodecFormat format);

// The format a file's extension names, as far as the codecs read it.
std::optional<CodecFormat> codec_of_extension(const std::filesystem::path& path);
// The format whose signature starts `head` (at most 16 bytes are looked at).
std::optional<CodecFormat> codec_of_signature(std::span<const uint8_t> head);

// One decoding may use at most this much memory for its picture and its own buffers.
inline constexpr size_t kDecodeMemoryLimit = size_t{512} << 20;

// "The PNG file is damaged.", and the other sentences the codecs share.
CoreError damaged(CodecFormat format);
CoreError too_large_to_decode();
CoreError unsupported(CodecFormat format);

struct PictureHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  PixelLayout layout = PixelLayout::rgba8;
  // The EXIF Orientation value; 1 when the file carries none or it cannot be read.
  uint8_t orientation = 1;
  // What the decoder holds besides the picture while it fills it (the file's bytes, index
  // buffers, a canvas of its own): the limit is on the sum, not on the picture alone.
  size_t held_bytes = 0;
};

// Whether a decoding of `header` stays within `limit`: the picture, what the decoder holds
// besides it and, for a picture to be turned upright, its turned copy.
bool within_limit(const PictureHeader& header, size_t limit);

class PictureDecoder {
 public:
  virtual ~PictureDecoder() = default;
  // The bound the decoding is held to, kDecodeMemoryLimit unless set before read_header.
  void limit_memory_to(size_t limit) { limit_ = limit; }
  // The request that ends read_pixels with CoreError::cancelled() once it is made; set before
  // read_pixels. The JPEG decoder looks at it as it goes; the others decode to their end.
  void stop_on(std::stop_token stop) { stop_ = std::move(stop); }
  // Reads what precedes the pixels. May be called once. Sizes no buffer from what the file
  // states before within_limit has passed for it: a header past the limit is still given (its
  // size is the file's to state), and start_decoding then refuses it.
  virtual Result<PictureHeader> read_header() = 0;
  // Fills `picture`, a blank picture of the header's size and layout.
  virtual Result<void> read_pixels(Picture& picture) = 0;
  // May be called between the two above when the picture is wanted at no more than `scale` of
  // each side (0 < scale < 1). A decoder that can decode at a reduced scale picks the smallest
  // of its scales that is at least `scale` and answers the header of that size, which
  // read_pixels then fills; the others answer `header` as it is.
  virtual Result<PictureHeader> reduce(const PictureHeader& header, double scale) {
    (void)scale;
    return header;
  }

  // Whether read_pixels writes every byte of the picture whenever it succeeds, so that the
  // picture need not be cleared first.
  virtual bool fills_every_byte() const { return false; }

  // Where read_pixels reports the rows it has finished, from the top, so that they can be used
  // before the rest is done. A decoder that fills its rows in another order reports none.
  void report_rows_to(RowGate* gate) { gate_ = gate; }

 protected:
  void rows_finished(uint32_t count) {
    if (gate_) gate_->publish(count);
  }
  size_t memory_limit() const { return limit_; }
  const std::stop_token& stop_request() const { return stop_; }

 private:
  RowGate* gate_ = nullptr;
  size_t limit_ = kDecodeMemoryLimit;
  std::stop_token stop_;
};

// Each decoder reads `file` from its current position and never closes it.
std::unique_ptr<PictureDecoder> make_decoder(CodecFormat format, std::FILE* file);

std::unique_ptr<PictureDecoder> make_jpeg_decoder(std::FILE* file);
std::unique_ptr<PictureDecoder> make_png_decoder(std::FILE* file);
std::unique_ptr<PictureDecoder> make_gif_decoder(std::FILE* file);
std::unique_ptr<PictureDecoder> make_webp_decoder(std::FILE* file);
std::unique_ptr<PictureDecoder> make_tiff_decoder(std::FILE* file);
std::unique_ptr<PictureDecoder> make_bmp_decoder(std::FILE* file);
std::unique_ptr<PictureDecoder> make_ico_decoder(std::FILE* file);

// The rest of the stream, for decoders that need the whole file in memory; fails with
// too_large_to_decode() past `limit` bytes and with damaged(format) on a read error.
Result<std::vector<uint8_t>> read_rest(std::FILE* file, CodecFormat format, size_t limit);

// A picture as its file stores it, before the orientation is applied, and that orientation.
struct StoredPicture {
  Picture picture;
  uint8_t orientation = 1;
  // The stored size of the whole picture, which `picture` has unless it was decoded to fit.
  uint32_t full_width = 0;
  uint32_t full_height = 0;
};

// A decoding begun: the header read and held to the limit, and the picture that read_pixels is
// to fill, allocated but not yet filled.
struct StartedDecoding {
  std::unique_ptr<PictureDecoder> decoder;
  PictureHeader header;
  Picture picture;
  uint32_t full_width = 0;
  uint32_t full_height = 0;
};

// The first half of decode_stream_as_stored, with the same failures; the decoder is given
// `stop` (PictureDecoder::stop_on).
Result<StartedDecoding> start_decoding(std::FILE* file, CodecFormat format, std::string_view name,
                                       size_t limit = kDecodeMemoryLimit,
                                       std::optional<uint32_t> fit = std::nullopt,
                                       const std::stop_token& stop = {});

// Decodes a whole stream as decode_stream does, but leaves the picture as stored. With `fit`,
// the picture is only wanted to be shrunk into `fit` × `fit`: a decoder that can may decode it
// at a reduced scale that still covers that fit of the whole picture. Cancelled when `stop` is
// requested while a decoder that looks at it works.
Result<StoredPicture> decode_stream_as_stored(std::FILE* file, CodecFormat format,
                                              std::string_view name,
                                              size_t limit = kDecodeMemoryLimit,
                                              std::optional<uint32_t> fit = std::nullopt,
                                              const std::stop_token& stop = {});

// decode_stream_as_stored over bytes in memory.
Result<StoredPicture> decode_bytes_as_stored(std::span<const uint8_t> bytes, CodecFormat format,
                                             std::string_view name,
                                             const std::stop_token& stop = {});

// Decodes a whole stream: header, limit, pixels, orientation. `name` is the display name the
// header's failures are reported with (empty: "the picture"). `limit` bounds the picture's bytes
// (the fuzz targets pass a small one so that every input runs quickly).
Result<Picture> decode_stream(std::FILE* file, CodecFormat format, std::string_view name,
                              size_t limit = kDecodeMemoryLimit);

// The fraction of each side that a picture of `width` × `height` keeps when it is fitted into
// `fit` × `fit`; 1 when it fits already.
double fit_scale(uint32_t width, uint32_t height, uint32_t fit);

// A JPEG whose planes go to an encoder as stored: three components of YCbCr with luma sampled
// twice as finely as chroma both ways (4:2:0), 8 bits, upright as stored (EXIF Orientation 1 or
// none). Reads the header when made, the planes when asked.
class JpegPlanesReader {
 public:
  virtual ~JpegPlanesReader() = default;
  virtual uint32_t width() const = 0;
  virtual uint32_t height() const = 0;
  // Writes the planes as the file stores them, without turning them into RGB; fails as
  // read_pixels of the JPEG decoder does on the same file. May be called once.
  virtual Result<void> read_planes(const Ycbcr420Planes& planes) = 0;
};

// The reader of the JPEG at the stream's position, or nullptr when its header cannot be read or
// the file is not such a JPEG (gray, CMYK, RGB, other samplings, turned by its orientation).
// read_planes ends with CoreError::cancelled() once `stop` is requested.
std::unique_ptr<JpegPlanesReader> jpeg_ycbcr420_reader(std::FILE* file,
                                                       const std::stop_token& stop = {});

// A stdio stream over bytes in memory, closed when the holder goes.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;
UniqueFile open_memory(std::span<const uint8_t> bytes);

// Turns premultiplied 8-bit colour into straight colour in place: for 0 < a < 255 each colour
// channel becomes min(255, (255·c + a div 2) div a). `channels` is 2 or 4, alpha last.
void unpremultiply8(std::span<uint8_t> pixels, uint32_t channels);

}  // namespace tovik::picture_internal
