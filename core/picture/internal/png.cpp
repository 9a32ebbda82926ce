// PNG through libpng. libpng leaves a failed call with longjmp to the point png_jmpbuf marks;
// the functions that set it hold only plain C data.
#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <png.h>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/exif.hpp"

namespace tovik::picture_internal {

namespace {

void quiet_warning(png_structp, png_const_charp) {}
// libpng's own text is not shown; the failure becomes the codec's sentence.
[[noreturn]] void quiet_error(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}

// What libpng's transforms below make of a stored colour type and depth: eight bits a channel
// below sixteen, palettes as RGB, a tRNS chunk as alpha.
PixelLayout transformed_layout(int type, int depth, bool trns) {
  const bool wide = depth == 16;
  const bool gray = (type & PNG_COLOR_MASK_COLOR) == 0;
  const bool alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
  if (gray) {
    if (alpha) return wide ? PixelLayout::gray_alpha16 : PixelLayout::gray_alpha8;
    return wide ? PixelLayout::gray16 : PixelLayout::gray8;
  }
  if (alpha) return wide ? PixelLayout::rgba16 : PixelLayout::rgba8;
  return wide ? PixelLayout::rgb16 : PixelLayout::rgb8;
}

uint32_t be32_at(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

class PngDecoder final : public PictureDecoder {
 public:
  explicit PngDecoder(std::FILE* file) : file_(file) {}
  ~PngDecoder() override {
    if (png_) png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
  }

  Result<PictureHeader> read_header() override {
    png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
    if (!png_) return fail(too_large_to_decode());
    info_ = png_create_info_struct(png_);
    if (!info_) return fail(too_large_to_decode());
    PictureHeader header;
    if (start(header)) return header;
    // libpng refuses a side past the limits set below before it reads on; the picture is then
    // too large whatever the rest of the file holds, and its header still states its size.
    if (head_read_ == sizeof head_ && std::memcmp(head_ + 12, "IHDR", 4) == 0) {
      header.width = be32_at(head_ + 16);
      header.height = be32_at(head_ + 20);
      if (header.width != 0 && header.height != 0 &&
          (header.width > widest() || header.height > tallest())) {
        header.layout = transformed_layout(head_[25], head_[24], false);
        header.held_bytes = held_bytes(header);
        return header;
      }
    }
    return fail(damaged(CodecFormat::png));
  }

  bool fills_every_byte() const override { return true; }

  Result<void> read_pixels(Picture& picture) override {
    // A header past the limit never got libpng's row buffers; start_decoding refuses it first.
    if (!ready_) return fail(too_large_to_decode());
    std::vector<png_bytep> rows;
    try {
      rows.resize(picture.height());
    } catch (const std::bad_alloc&) {
      return fail(too_large_to_decode());
    }
    for (uint32_t y = 0; y < picture.height(); ++y)
      rows[y] = picture.row(y).data();
    if (!decode(rows.data(), picture.height())) return fail(damaged(CodecFormat::png));
    return {};
  }

 private:
  // No picture with a side past these stays within the limit: each pixel of a row takes at
  // least a byte of the picture and one of each of libpng's two row buffers, and each row a
  // pointer besides its byte.
  png_uint_32 widest() const {
    return static_cast<png_uint_32>(std::min<size_t>(PNG_UINT_31_MAX, memory_limit() / 3));
  }
  png_uint_32 tallest() const {
    return static_cast<png_uint_32>(
        std::min<size_t>(PNG_UINT_31_MAX, memory_limit() / (1 + sizeof(png_bytep))));
  }

  // libpng's current and previous rows of the transformed picture, and our row pointers.
  static size_t held_bytes(const PictureHeader& header) {
    const size_t row = Picture::byte_size(header.width, 1, header.layout);
    return 2 * (row + 64) + size_t{header.height} * sizeof(png_bytep);
  }

  // Reads through libpng, noting the first bytes it asks for: the signature and the IHDR chunk.
  static void read_data(png_structp png, png_bytep data, size_t length) {
    auto* self = static_cast<PngDecoder*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, self->file_) != length) png_error(png, "Read Error");
    const size_t take = std::min(length, sizeof self->head_ - self->head_read_);
    std::memcpy(self->head_ + self->head_read_, data, take);
    self->head_read_ += take;
  }

  // False when libpng refused the file; the header is then left to read_header.
  bool start(PictureHeader& header) {
    if (setjmp(png_jmpbuf(png_))) return false;
    png_set_read_fn(png_, this, read_data);
    // PNG itself allows sides up to 2^31 - 1; libpng is held to what may fit the limit, and
    // the whole picture is checked against it before libpng sizes its rows.
    png_set_user_limits(png_, widest(), tallest());
    // Only the pixels, their transparency and the orientation are wanted. Text, profiles and
    // palettes of suggestions are passed over unread instead of inflated and kept (hundreds of
    // compressed text chunks would otherwise grow to gigabytes), and what is still kept is held
    // to a few megabytes a chunk.
    static constexpr png_byte kPassedOver[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT";
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(png_, PNG_HANDLE_CHUNK_NEVER, kPassedOver, 5);
    png_set_chunk_cache_max(png_, 64);
    png_set_chunk_malloc_max(png_, size_t{8} << 20);
    png_read_info(png_, info_);
    const int type = png_get_color_type(png_, info_);
    const int depth = png_get_bit_depth(png_, info_);
    const bool trns = png_get_valid(png_, info_, PNG_INFO_tRNS) != 0;
    header.width = png_get_image_width(png_, info_);
    header.height = png_get_image_height(png_, info_);
    header.layout = transformed_layout(type, depth, trns);
    header.held_bytes = held_bytes(header);
    png_bytep exif = nullptr;
    png_uint_32 exif_size = 0;
    if (png_get_eXIf_1(png_, info_, &exif_size, &exif) && exif) {
      header.orientation = exif_orientation({exif, exif_size});
    }
    // png_read_update_info allocates the rows; a picture past the limit goes no further.
    if (!within_limit(header, memory_limit())) return true;

    if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png_);
    if (type == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png_);
    if (trns) png_set_tRNS_to_alpha(png_);
    if (depth == 16) png_set_swap(png_);
    passes_ = png_set_interlace_handling(png_);
    png_read_update_info(png_, info_);
    const bool wide = png_get_bit_depth(png_, info_) == 16;
    const PixelLayout made =
        transformed_layout(png_get_color_type(png_, info_), wide ? 16 : 8, false);
    if (made != header.layout ||
        png_get_rowbytes(png_, info_) != Picture::byte_size(header.width, 1, header.layout)) {
      png_error(png_, "unexpected layout");
    }
    ready_ = true;
    return true;
  }

  // An interlaced picture finishes its rows only with its last pass; any other is read a few rows
  // at a time, and those are reported as they are done.
  bool decode(png_bytepp rows, uint32_t height) {
    if (setjmp(png_jmpbuf(png_))) return false;
    if (passes_ > 1) {
      png_read_image(png_, rows);
    } else {
      constexpr uint32_t kBatch = 16;
      for (uint32_t y = 0; y < height; y += kBatch) {
        const uint32_t n = height - y < kBatch ? height - y : kBatch;
        png_read_rows(png_, rows + y, nullptr, n);
        rows_finished(y + n);
      }
    }
    png_read_end(png_, nullptr);
    return true;
  }

  std::FILE* file_;
  int passes_ = 1;
  bool ready_ = false;
  png_structp png_ = nullptr;
  png_infop info_ = nullptr;
  uint8_t head_[26] = {};
  size_t head_read_ = 0;
};

// False on libpng's failure, and when the gate closes short of the rows.
bool compress(png_structp png, png_infop info, const Picture& picture, std::FILE* file, bool fast,
              png_bytepp rows, const RowGate* gate) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  int type = PNG_COLOR_TYPE_RGBA;
  switch (picture.layout()) {
    case PixelLayout::gray8:
    case PixelLayout::gray16:
      type = PNG_COLOR_TYPE_GRAY;
      break;
    case PixelLayout::gray_alpha8:
    case PixelLayout::gray_alpha16:
      type = PNG_COLOR_TYPE_GRAY_ALPHA;
      break;
    case PixelLayout::rgb8:
    case PixelLayout::rgb16:
      type = PNG_COLOR_TYPE_RGB;
      break;
    default:
      break;
  }
  const int depth = channel_bytes(picture.layout()) == 2 ? 16 : 8;
  png_set_IHDR(png, info, picture.width(), picture.height(), depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // zlib level 2 with libpng's adaptive row filters: within a few percent of level 6's size on
  // photographs, in a third of the time; `fast` goes down to level 1.
  png_set_compression_level(png, fast ? 1 : 2);
  png_write_info(png, info);
  if (depth == 16) png_set_swap(png);
  constexpr uint32_t kBatch = 16;
  const uint32_t height = picture.height();
  for (uint32_t y = 0; y < height; y += kBatch) {
    const uint32_t n = height - y < kBatch ? height - y : kBatch;
    if (gate && !gate->wait_for(y + n)) return false;
    png_write_rows(png, rows + y, n);
  }
  png_write_end(png, nullptr);
  return true;
}

}  // namespace

std::unique_ptr<PictureDecoder> make_png_decoder(std::FILE* file) {
  return std::make_unique<PngDecoder>(file);
}

Result<void> write_png(const Picture& picture, std::FILE* file, bool fast, const RowGate* gate) {
  if (channel_bytes(picture.layout()) == 4) {
    return fail(error_from_message("PNG can't hold pictures with floating-point channels."));
  }
  if (picture.empty()) return fail(error_from_message("PNG can't hold an empty picture."));
  std::vector<png_bytep> rows;
  try {
    rows.resize(picture.height());
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("There isn't enough memory to write the PNG."));
  }
  for (uint32_t y = 0; y < picture.height(); ++y) {
    rows[y] = const_cast<png_bytep>(picture.row(y).data());
  }
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quiet_error, quiet_warning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool ok = info && compress(png, info, picture, file, fast, rows.data(), gate);
  png_destroy_write_struct(&png, &info);
  if (!ok) return fail(error_from_message("The PNG file couldn't be written."));
  return {};
}

Result<std::vector<uint8_t>> png_bytes(const Picture& picture, bool fast) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* memory = open_memstream(&buffer, &size);
  if (!memory) return fail(error_from_message("There isn't enough memory to write the PNG."));
  Result<void> written = write_png(picture, memory, fast);
  const bool closed = std::fclose(memory) == 0;
  struct Free {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, Free> owned(buffer);
  if (!written) return fail(std::move(written.error()));
  if (!closed) return fail(error_from_message("There isn't enough memory to write the PNG."));
  try {
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    return std::vector<uint8_t>(bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return fail(error_from_message("There isn't enough memory to write the PNG."));
  }
}

Result<std::vector<uint8_t>> fast_png_bytes(const Picture& picture) {
  if (channel_bytes(picture.layout()) != 4) return png_bytes(picture, true);
  Result<Picture> wide =
      convert_layout(picture, picture.has_alpha() ? PixelLayout::rgba16 : PixelLayout::rgb16);
  if (!wide) return fail(std::move(wide.error()));
  return png_bytes(*wide, true);
}

}  // namespace tovik::picture_internal
