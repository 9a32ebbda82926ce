// BMP: our own reader (over the bitmap code in dib.hpp) and a 24-bit writer.
#include <cstring>
#include <limits>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/dib.hpp"
#include "core/picture/internal/encoders.hpp"

namespace tovik::picture_internal {

namespace {

// Holds the whole file from read_header on: read_pixels works from bytes_ and dib_ alone and no
// longer touches the stream, so read_header must have succeeded first.
class BmpDecoder final : public PictureDecoder {
 public:
  explicit BmpDecoder(std::FILE* file) : file_(file) {}

  Result<PictureHeader> read_header() override {
    Result<std::vector<uint8_t>> bytes = read_rest(file_, CodecFormat::bmp, memory_limit());
    if (!bytes) return fail(bytes.error());
    bytes_ = std::move(*bytes);
    // The file header is 14 bytes long. The length is tested first, because the signature and the
    // offset below are indexed without further checks.
    if (bytes_.size() < 14 || bytes_[0] != 'B' || bytes_[1] != 'M') {
      return fail(damaged(CodecFormat::bmp));
    }
    // Little-endian: 36 00 00 00 in hex gives 54. The top byte is widened before the shift, as
    // 0x80 or more shifted by 24 would reach the sign bit of an int.
    const size_t offset = bytes_[10] | (bytes_[11] << 8) | (bytes_[12] << 16) |
                          (static_cast<size_t>(bytes_[13]) << 24);
    Result<DibHeader> dib = read_dib_header(bytes_, 14, offset, false, CodecFormat::bmp);
    if (!dib) return fail(dib.error());
    dib_ = std::move(*dib);
    PictureHeader header;
    header.width = dib_.width;
    header.height = dib_.height;
    header.layout = dib_.alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    header.held_bytes = bytes_.size() + dib_index_bytes(dib_);
    return header;
  }

  Result<void> read_pixels(Picture& picture) override {
    return read_dib_pixels(bytes_, dib_, false, CodecFormat::bmp, picture);
  }

 private:
  std::FILE* file_;
  std::vector<uint8_t> bytes_;
  DibHeader dib_;
};

void put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, v);
  put16(p + 2, v >> 16);
}

}  // namespace

std::unique_ptr<PictureDecoder> make_bmp_decoder(std::FILE* file) {
  return std::make_unique<BmpDecoder>(file);
}

Result<void> write_bmp(const Picture& picture, std::FILE* file) {
  if (picture.layout() != PixelLayout::rgb8) {
    return fail(error_from_message("BMP is written from RGB pictures only."));
  }
  // Rows are padded to a multiple of four bytes: 3 pixels are 9 bytes and take 12, 4 pixels are 12
  // and stay 12.
  const uint64_t stride = (static_cast<uint64_t>(picture.width()) * 3 + 3) / 4 * 4;
  // In 64 bits this is exact for sides that pass the checks below, so a file past the 32-bit size
  // field is refused and not written with a wrapped size.
  const uint64_t size = 54 + stride * picture.height();
  if (picture.empty() || picture.width() > std::numeric_limits<int32_t>::max() ||
      picture.height() > std::numeric_limits<int32_t>::max() ||
      size > std::numeric_limits<uint32_t>::max()) {
    return fail(error_from_message("BMP holds pictures of 1 pixel to 4 GiB."));
  }
  // The fields not set below stay zero, which for the compression field means plain uncompressed
  // rows.
  uint8_t head[54] = {'B', 'M'};
  put32(head + 2, static_cast<uint32_t>(size));
  put32(head + 10, 54);
  put32(head + 14, 40);
  put32(head + 18, picture.width());
  put32(head + 22, picture.height());  // positive: rows from the bottom
  put16(head + 26, 1);
  put16(head + 28, 24);
  put32(head + 34, static_cast<uint32_t>(stride * picture.height()));
  put32(head + 38, 2835);  // 72 dots per inch
  put32(head + 42, 2835);
  bool ok = std::fwrite(head, 1, sizeof head, file) == sizeof head;
  // The loop writes 3 × width bytes of the row, so the padding after them keeps the zeros set
  // here.
  std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
  for (uint32_t k = 0; ok && k < picture.height(); ++k) {
    const uint8_t* s = picture.row(picture.height() - 1 - k).data();
    for (uint32_t x = 0; x < picture.width(); ++x) {
      // BMP stores blue first, so red and blue change places.
      row[3 * x] = s[3 * x + 2];
      row[3 * x + 1] = s[3 * x + 1];
      row[3 * x + 2] = s[3 * x];
    }
    ok = std::fwrite(row.data(), 1, row.size(), file) == row.size();
  }
  if (!ok) return fail(error_from_message("The BMP file couldn't be written."));
  return {};
}

}  // namespace tovik::picture_internal
