// GIF through giflib up to the first frame, which is read here and composed onto the logical
// screen, its image data decoded by GifLzw; writing makes one frame from our own palette
// reduction.
#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include <gif_lib.h>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/gif_lzw.hpp"
#include "core/picture/internal/palette.hpp"

namespace tovik::picture_internal {

namespace {

int read_from(GifFileType* gif, GifByteType* buffer, int size) {
  return static_cast<int>(
      std::fread(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(gif->UserData)));
}

int write_to(GifFileType* gif, const GifByteType* buffer, int size) {
  return static_cast<int>(
      std::fwrite(buffer, 1, static_cast<size_t>(size), static_cast<std::FILE*>(gif->UserData)));
}

uint16_t le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | p[1] << 8);
}

class GifDecoder final : public PictureDecoder {
 public:
  explicit GifDecoder(std::FILE* file) : file_(file) {}
  ~GifDecoder() override {
    if (gif_) DGifCloseFile(gif_, nullptr);
  }

  Result<PictureHeader> read_header() override {
    int error = 0;
    gif_ = DGifOpen(file_, read_from, &error);
    if (!gif_) return fail(damaged(CodecFormat::gif));
    if (!find_first_image()) return fail(damaged(CodecFormat::gif));
    const Frame& d = frame_;
    PictureHeader header;
    header.width = static_cast<uint32_t>(gif_->SWidth);
    header.height = static_cast<uint32_t>(gif_->SHeight);
    // A screen of no size is taken from the first frame's extent.
    if (header.width == 0 || header.height == 0) {
      header.width = static_cast<uint32_t>(d.left + d.width);
      header.height = static_cast<uint32_t>(d.top + d.height);
    }
    header.layout = PixelLayout::rgba8;
    // The frame is decoded line by line up to the last line the screen shows (an interlaced
    // frame to its end, since its passes interleave); that work is held to the memory limit's
    // count of pixels so that a frame far larger than its screen cannot run for minutes.
    if (d.width > 0 && d.height > 0 && !outside(header.width, header.height)) {
      const uint64_t lines =
          d.interlace ? uint64_t{d.height} : std::min<uint64_t>(d.height, header.height - d.top);
      if (uint64_t{d.width} * lines > memory_limit()) return fail(too_large_to_decode());
    }
    return header;
  }

  Result<void> read_pixels(Picture& picture) override {
    const Frame& d = frame_;
    std::vector<uint16_t> line(d.width);
    auto paint = [&](uint32_t y) {
      const uint64_t py = uint64_t{d.top} + y;
      if (py >= picture.height()) return;
      uint8_t* row = picture.row(static_cast<uint32_t>(py)).data();
      for (uint32_t x = 0; x < d.width; ++x) {
        const uint64_t px = uint64_t{d.left} + x;
        if (px >= picture.width()) break;
        const int index = line[x];
        if (index == transparent_ || static_cast<size_t>(index) >= colours_.size()) continue;
        const GifColorType& c = colours_[static_cast<size_t>(index)];
        uint8_t* p = row + 4 * px;
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    };
    if (d.width == 0 || d.height == 0) return {};
    // A frame wholly off the screen leaves it transparent; nothing of it need be decoded.
    if (outside(picture.width(), picture.height())) return {};
    // The image data's sub-blocks, each a length byte and that many bytes, up to one of none.
    uint8_t block[255];
    bool ended = false;
    // Its tables are too large for a worker's stack.
    auto lzw = std::make_unique<GifLzw>(d.code_size, [&]() -> std::span<const uint8_t> {
      uint8_t length = 0;
      if (ended || std::fread(&length, 1, 1, file_) != 1 || length == 0 ||
          std::fread(block, 1, length, file_) != length) {
        ended = true;
        return {};
      }
      return {block, length};
    });
    if (d.interlace) {
      static const uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t y = kStart[pass]; y < d.height; y += kStep[pass]) {
          if (!lzw->read(line)) return fail(damaged(CodecFormat::gif));
          paint(y);
        }
      }
    } else {
      // Lines below the screen are never shown; the rest of the file is not needed.
      const uint32_t shown = std::min(d.height, picture.height() - d.top);
      for (uint32_t y = 0; y < shown; ++y) {
        if (!lzw->read(line)) return fail(damaged(CodecFormat::gif));
        paint(y);
      }
    }
    return {};
  }

 private:
  struct Frame {
    uint32_t left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    int code_size = 0;
  };

  // Whether the frame begins beyond the right or bottom edge of a screen of that size.
  bool outside(uint32_t width, uint32_t height) const {
    return frame_.left >= width || frame_.top >= height;
  }

  // Walks the records up to the first image descriptor, noting its transparent index.
  bool find_first_image() {
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) != GIF_OK) return false;
      if (type == IMAGE_DESC_RECORD_TYPE) return read_frame();
      if (type == TERMINATE_RECORD_TYPE) return false;
      if (type != EXTENSION_RECORD_TYPE) continue;
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &code, &block) != GIF_OK) return false;
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) {
          transparent_ = gcb.TransparentColor;
        }
      }
      while (block) {
        if (DGifGetExtensionNext(gif_, &block) != GIF_OK) return false;
      }
    }
  }

  // The image descriptor, its colours and the image data's code size, read here rather than by
  // giflib, which refuses code sizes past 8 where the format allows up to 11 (see GifLzw).
  bool read_frame() {
    uint8_t desc[9];
    if (std::fread(desc, 1, sizeof desc, file_) != sizeof desc) return false;
    frame_.left = le16(desc);
    frame_.top = le16(desc + 2);
    frame_.width = le16(desc + 4);
    frame_.height = le16(desc + 6);
    frame_.interlace = (desc[8] & 0x40) != 0;
    if (desc[8] & 0x80) {
      uint8_t table[3 * 256];
      const size_t count = size_t{2} << (desc[8] & 7);
      if (std::fread(table, 3, count, file_) != count) return false;
      for (size_t i = 0; i < count; ++i)
        colours_.push_back({table[3 * i], table[3 * i + 1], table[3 * i + 2]});
    } else if (const ColorMapObject* map = gif_->SColorMap) {
      colours_.assign(map->Colors, map->Colors + std::max(0, map->ColorCount));
    }
    uint8_t code_size = 0;
    if (std::fread(&code_size, 1, 1, file_) != 1) return false;
    frame_.code_size = code_size;
    return GifLzw::valid_code_size(code_size);
  }

  std::FILE* file_;
  GifFileType* gif_ = nullptr;
  Frame frame_;
  std::vector<GifColorType> colours_;
  int transparent_ = NO_TRANSPARENT_COLOR;
};

}  // namespace

std::unique_ptr<PictureDecoder> make_gif_decoder(std::FILE* file) {
  return std::make_unique<GifDecoder>(file);
}

Result<void> write_gif(const Picture& picture, std::FILE* file) {
  if (picture.layout() != PixelLayout::rgba8) {
    return fail(error_from_message("GIF is written from RGBA pictures only."));
  }
  if (picture.empty() || picture.width() > 65535 || picture.height() > 65535) {
    return fail(error_from_message("GIF holds pictures of 1 to 65,535 pixels a side."));
  }
  Result<IndexedPicture> indexed = reduce_to_palette(picture);
  if (!indexed) return fail(indexed.error());

  // A colour map has a power-of-two size of at least 2.
  int size = 2;
  while (static_cast<size_t>(size) < indexed->palette.size())
    size *= 2;
  ColorMapObject* map = GifMakeMapObject(size, nullptr);
  if (!map) return fail(error_from_message("There isn't enough memory to write the GIF."));
  for (size_t i = 0; i < indexed->palette.size(); ++i) {
    map->Colors[i] = {indexed->palette[i][0], indexed->palette[i][1], indexed->palette[i][2]};
  }
  int error = 0;
  GifFileType* gif = EGifOpen(file, write_to, &error);
  bool ok = gif != nullptr;
  if (ok) {
    EGifSetGifVersion(gif, true);
    const int w = static_cast<int>(picture.width()), h = static_cast<int>(picture.height());
    ok = EGifPutScreenDesc(gif, w, h, 8, 0, map) == GIF_OK;
    if (ok && indexed->transparent) {
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, *indexed->transparent};
      GifByteType block[4];
      EGifGCBToExtension(&gcb, block);
      ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, block) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < h; ++y) {
      ok = EGifPutLine(gif, indexed->indices.data() + static_cast<size_t>(y) * picture.width(),
                       w) == GIF_OK;
    }
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
  }
  GifFreeMapObject(map);
  if (!ok) return fail(error_from_message("The GIF file couldn't be written."));
  return {};
}

}  // namespace tovik::picture_internal
