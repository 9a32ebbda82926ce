// GIF through giflib: only the first frame is read, composed onto the logical screen; writing
// makes one frame from our own palette reduction.
#include <algorithm>
#include <cstring>

#include <gif_lib.h>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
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
    const GifImageDesc& d = gif_->Image;
    PictureHeader header;
    header.width = static_cast<uint32_t>(gif_->SWidth);
    header.height = static_cast<uint32_t>(gif_->SHeight);
    // A screen of no size is taken from the first frame's extent.
    if (header.width == 0 || header.height == 0) {
      header.width = static_cast<uint32_t>(d.Left + d.Width);
      header.height = static_cast<uint32_t>(d.Top + d.Height);
    }
    header.layout = PixelLayout::rgba8;
    // The frame is decoded line by line up to the last line the screen shows (an interlaced
    // frame to its end, since its passes interleave); that work is held to the memory limit's
    // count of pixels so that a frame far larger than its screen cannot run for minutes.
    if (d.Width > 0 && d.Height > 0 && !outside(header.width, header.height)) {
      const uint64_t lines = d.Interlace
                                 ? static_cast<uint64_t>(d.Height)
                                 : std::min<uint64_t>(static_cast<uint64_t>(d.Height),
                                                      header.height - static_cast<uint32_t>(d.Top));
      if (static_cast<uint64_t>(d.Width) * lines > memory_limit()) {
        return fail(too_large_to_decode());
      }
    }
    return header;
  }

  Result<void> read_pixels(Picture& picture) override {
    const GifImageDesc& d = gif_->Image;
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
    std::vector<GifPixelType> line(static_cast<size_t>(d.Width));
    auto paint = [&](int y) {
      const int64_t py = static_cast<int64_t>(d.Top) + y;
      if (py < 0 || py >= picture.height()) return;
      uint8_t* row = picture.row(static_cast<uint32_t>(py)).data();
      for (int x = 0; x < d.Width; ++x) {
        const int64_t px = static_cast<int64_t>(d.Left) + x;
        if (px < 0 || px >= picture.width()) continue;
        const int index = line[static_cast<size_t>(x)];
        if (index == transparent_ || !map || index >= map->ColorCount) continue;
        const GifColorType& c = map->Colors[index];
        uint8_t* p = row + 4 * px;
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    };
    if (d.Width <= 0 || d.Height <= 0) return {};
    // A frame wholly off the screen leaves it transparent; nothing of it need be decoded.
    if (outside(picture.width(), picture.height())) return {};
    if (d.Interlace) {
      static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (int y = kStart[pass]; y < d.Height; y += kStep[pass]) {
          if (DGifGetLine(gif_, line.data(), d.Width) != GIF_OK) {
            return fail(damaged(CodecFormat::gif));
          }
          paint(y);
        }
      }
    } else {
      // Lines below the screen are never shown; the rest of the file is not needed.
      const int64_t shown = std::min<int64_t>(d.Height, int64_t{picture.height()} - d.Top);
      for (int y = 0; y < shown; ++y) {
        if (DGifGetLine(gif_, line.data(), d.Width) != GIF_OK) {
          return fail(damaged(CodecFormat::gif));
        }
        paint(y);
      }
    }
    return {};
  }

 private:
  // Whether the frame begins beyond the right or bottom edge of a screen of that size.
  bool outside(uint32_t width, uint32_t height) const {
    const GifImageDesc& d = gif_->Image;
    return d.Left < 0 || d.Top < 0 || static_cast<uint32_t>(d.Left) >= width ||
           static_cast<uint32_t>(d.Top) >= height;
  }

  // Walks the records up to the first image descriptor, noting its transparent index.
  bool find_first_image() {
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif_, &type) != GIF_OK) return false;
      if (type == IMAGE_DESC_RECORD_TYPE) return DGifGetImageDesc(gif_) == GIF_OK;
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

  std::FILE* file_;
  GifFileType* gif_ = nullptr;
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
