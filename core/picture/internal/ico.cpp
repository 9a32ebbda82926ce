// ICO: our own reader and writer. The reader takes the directory's largest image (the deepest
// colour among equals), stored either as PNG or as a bitmap with a transparency mask; the writer
// stores one image as PNG.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/dib.hpp"
#include "core/picture/internal/encoders.hpp"

namespace tovik::picture_internal {

namespace {

// Decoding takes two calls in order: read_header loads the rest of the stream into memory, checks
// the directory and settles on one entry, then read_pixels turns that entry into RGBA. Between
// them the decoder keeps the loaded bytes, a view of the chosen image, and either a nested PNG
// decoder or a parsed bitmap header. Writing shares no state with this and puts the header and PNG
// straight into the stream. Multi-byte numbers are little-endian, and the two helpers that read
// them check no bounds, so callers must check the length first.
uint32_t u16_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8);
}
uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return u16_at(b, at) | (u16_at(b, at + 2) << 16);
}

class IcoDecoder final : public PictureDecoder {
 public:
  explicit IcoDecoder(std::FILE* file) : file_(file) {}

  Result<PictureHeader> read_header() override {
    Result<std::vector<uint8_t>> bytes = read_rest(file_, CodecFormat::ico, memory_limit());
    if (!bytes) return fail(bytes.error());
    bytes_ = std::move(*bytes);
    // The length test stands first because the two reads after it need those bytes.
    if (bytes_.size() < 6 || u16_at(bytes_, 0) != 0 || u16_at(bytes_, 2) != 1) {
      return fail(damaged(CodecFormat::ico));
    }
    const size_t count = u16_at(bytes_, 4);
    // Makes every 16-byte entry readable in the loop below: two entries need 6 + 32 = 38 bytes.
    if (count == 0 || bytes_.size() < 6 + 16 * count) return fail(damaged(CodecFormat::ico));
    size_t best = 0;
    uint64_t best_area = 0;
    uint32_t best_bits = 0;
    for (size_t i = 0; i < count; ++i) {
      const size_t e = 6 + 16 * i;
      // A side is one byte, so 0 stands for 256.
      const uint64_t w = bytes_[e] ? bytes_[e] : 256, h = bytes_[e + 1] ? bytes_[e + 1] : 256;
      const uint32_t bits = u16_at(bytes_, e + 6);
      // Entries are only ranked by these sizes; the picture's real size comes from the image's own
      // header. With 32 x 32 at 8 bits and then at 32 bits, the areas tie at 1024 and the second
      // wins; on a full tie the earlier entry stays.
      if (i == 0 || w * h > best_area || (w * h == best_area && bits > best_bits)) {
        best = e;
        best_area = w * h;
        best_bits = bits;
      }
    }
    const size_t size = u32_at(bytes_, best + 8), offset = u32_at(bytes_, best + 12);
    // Subtracting after the offset check can't wrap, and no sum of two file values can overflow.
    // In a 100-byte file, offset 90 with size 20 leaves 10 and is refused. The minimum of 8 covers
    // the signature comparison below.
    if (offset > bytes_.size() || bytes_.size() - offset < size || size < 8) {
      return fail(damaged(CodecFormat::ico));
    }
    image_ = std::span<const uint8_t>(bytes_).subspan(offset, size);

    PictureHeader header;
    header.layout = PixelLayout::rgba8;
    if (std::memcmp(image_.data(), "\x89PNG\r\n\x1A\n", 8) == 0) {
      png_ = true;
      stream_ = open_memory(image_);
      if (!stream_) return fail(too_large_to_decode());
      inner_ = make_png_decoder(stream_.get());
      inner_->limit_memory_to(memory_limit());
      Result<PictureHeader> inner = inner_->read_header();
      if (!inner) return fail(damaged(CodecFormat::ico));
      inner_header_ = *inner;
      header.width = inner->width;
      header.height = inner->height;
      // The PNG's own picture is held while it becomes rgba8.
      header.held_bytes = bytes_.size() + inner->held_bytes +
                          Picture::byte_size(inner->width, inner->height, inner->layout);
      return header;
    }
    Result<DibHeader> dib = read_dib_header(image_, 0, 0, true, CodecFormat::ico);
    if (!dib) return fail(dib.error());
    dib_ = std::move(*dib);
    header.width = dib_.width;
    header.height = dib_.height;
    header.held_bytes = bytes_.size() + dib_index_bytes(dib_);
    return header;
  }

  // Needs a successful read_header. A bitmap is decoded into the picture passed in, while a PNG
  // replaces that picture.
  Result<void> read_pixels(Picture& picture) override {
    if (!png_) return read_dib_pixels(image_, dib_, true, CodecFormat::ico, picture);
    // The blank picture goes first: the converted one takes its place.
    picture = Picture();
    Result<Picture> inner =
        Picture::blank(inner_header_.width, inner_header_.height, inner_header_.layout);
    if (!inner) return fail(inner.error());
    if (!inner_->read_pixels(*inner)) return fail(damaged(CodecFormat::ico));
    Result<Picture> rgba = convert_layout(std::move(*inner), PixelLayout::rgba8);
    if (!rgba) return fail(rgba.error());
    picture = std::move(*rgba);
    return {};
  }

 private:
  // Borrowed: this class doesn't close it.
  std::FILE* file_;
  std::vector<uint8_t> bytes_;
  // Points into bytes_, which must not change once this is set.
  std::span<const uint8_t> image_;
  bool png_ = false;
  // Declared before inner_ so that it is destroyed after it: the PNG decoder holds a bare pointer
  // to this stream.
  UniqueFile stream_;
  std::unique_ptr<PictureDecoder> inner_;
  PictureHeader inner_header_;
  DibHeader dib_;
};

}  // namespace

std::unique_ptr<PictureDecoder> make_ico_decoder(std::FILE* file) {
  return std::make_unique<IcoDecoder>(file);
}

Result<void> write_ico(const Picture& square, std::FILE* file) {
  if (square.layout() != PixelLayout::rgba8 || square.width() != square.height() ||
      square.empty() || square.width() > 256) {
    return fail(error_from_message("ICO is written from square RGBA pictures of 1 to 256 pixels."));
  }
  Result<std::vector<uint8_t>> png = png_bytes(square);
  if (!png) return fail(std::move(png.error()));
  const size_t size = png->size();

  // 256 doesn't fit a byte and is stored as 0, which the reader turns back.
  const uint8_t side = square.width() == 256 ? 0 : static_cast<uint8_t>(square.width());
  const uint32_t length = static_cast<uint32_t>(size);
  // Six bytes of directory header and one 16-byte entry make 22, which is also the offset where
  // the PNG starts. The length goes low byte first: 1000 becomes 232, 3, 0, 0.
  const uint8_t head[22] = {0,
                            0,
                            1,
                            0,
                            1,
                            0,
                            side,
                            side,
                            0,
                            0,
                            1,
                            0,
                            32,
                            0,
                            static_cast<uint8_t>(length),
                            static_cast<uint8_t>(length >> 8),
                            static_cast<uint8_t>(length >> 16),
                            static_cast<uint8_t>(length >> 24),
                            22,
                            0,
                            0,
                            0};
  // The stream is neither flushed nor closed here, so an error that shows only then is left to the
  // caller.
  const bool ok = std::fwrite(head, 1, sizeof head, file) == sizeof head &&
                  std::fwrite(png->data(), 1, size, file) == size;
  if (!ok) return fail(error_from_message("The ICO file couldn't be written."));
  return {};
}

}  // namespace tovik::picture_internal
