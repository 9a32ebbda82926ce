// WebP through libwebp: still pictures with its simple decoding interface, the first frame of an
// animation found by libwebpdemux and drawn onto its canvas in place, encoding through the
// advanced interface.
#include <cstring>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>

#include "core/picture/internal/codec.hpp"
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/exif.hpp"

namespace tovik::picture_internal {

namespace {

class WebpDecoder final : public PictureDecoder {
 public:
  explicit WebpDecoder(std::FILE* file) : file_(file) {}

  Result<PictureHeader> read_header() override {
    Result<std::vector<uint8_t>> bytes = read_rest(file_, CodecFormat::webp, memory_limit());
    if (!bytes) return fail(bytes.error());
    bytes_ = std::move(*bytes);
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes_.data(), bytes_.size(), &features) != VP8_STATUS_OK) {
      return fail(damaged(CodecFormat::webp));
    }
    animated_ = features.has_animation != 0;
    PictureHeader header;
    header.width = static_cast<uint32_t>(features.width);
    header.height = static_cast<uint32_t>(features.height);
    header.layout = animated_ || features.has_alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    header.orientation = orientation();
    // A still lossless picture is decoded through a canvas of libwebp's own, four bytes a pixel
    // (its back references may reach any pixel before), and a lossy one's alpha through a plane
    // of a byte a pixel; the rest the decoder needs is of the order of the file's own bytes.
    const size_t pixels = size_t{header.width} * header.height;
    size_t canvas = 0;
    if (!animated_) canvas = features.format == 2 ? 4 * pixels : (features.has_alpha ? pixels : 0);
    header.held_bytes = bytes_.size() + canvas;
    if (bytes_.size() > memory_limit() / 2) return fail(too_large_to_decode());
    return header;
  }

  Result<void> read_pixels(Picture& picture) override {
    if (animated_) return first_frame(picture);
    uint8_t* out = picture.pixels().data();
    const size_t size = picture.pixels().size();
    const int stride = static_cast<int>(picture.stride());
    const bool ok = picture.layout() == PixelLayout::rgba8
                        ? WebPDecodeRGBAInto(bytes_.data(), bytes_.size(), out, size, stride)
                        : WebPDecodeRGBInto(bytes_.data(), bytes_.size(), out, size, stride);
    if (!ok) return fail(damaged(CodecFormat::webp));
    return {};
  }

 private:
  uint8_t orientation() const {
    WebPData data{bytes_.data(), bytes_.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return 1;
    uint8_t value = 1;
    WebPChunkIterator chunk;
    if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
      value = exif_orientation({chunk.chunk.bytes, chunk.chunk.size});
      WebPDemuxReleaseChunkIterator(&chunk);
    }
    WebPDemuxDelete(demux);
    return value;
  }

  // The first frame is drawn straight into the picture: on the transparent canvas an animation
  // starts from, blending the frame or not gives the frame's own pixels, and the rest of the
  // canvas stays transparent. No canvas of the decoder's own is needed (one of 11000 x 11000
  // would be three times the picture).
  Result<void> first_frame(Picture& picture) {
    WebPData data{bytes_.data(), bytes_.size()};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return fail(damaged(CodecFormat::webp));
    WebPIterator frame;
    bool ok = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH) == picture.width() &&
              WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT) == picture.height() &&
              WebPDemuxGetFrame(demux, 1, &frame);
    if (ok) {
      // The demuxer has checked that the frame lies inside the canvas.
      const size_t stride = picture.stride();
      const size_t at =
          stride * static_cast<size_t>(frame.y_offset) + 4 * static_cast<size_t>(frame.x_offset);
      ok = frame.x_offset >= 0 && frame.y_offset >= 0 &&
           static_cast<uint64_t>(frame.x_offset) + static_cast<uint64_t>(frame.width) <=
               picture.width() &&
           static_cast<uint64_t>(frame.y_offset) + static_cast<uint64_t>(frame.height) <=
               picture.height() &&
           WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size,
                              picture.pixels().data() + at, picture.pixels().size() - at,
                              static_cast<int>(stride)) != nullptr;
      WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demux);
    if (!ok) return fail(damaged(CodecFormat::webp));
    return {};
  }

  std::FILE* file_;
  std::vector<uint8_t> bytes_;
  bool animated_ = false;
};

}  // namespace

std::unique_ptr<PictureDecoder> make_webp_decoder(std::FILE* file) {
  return std::make_unique<WebpDecoder>(file);
}

Result<std::vector<uint8_t>> webp_bytes(const Picture& picture, float quality) {
  if (picture.layout() != PixelLayout::rgb8 && picture.layout() != PixelLayout::rgba8) {
    return fail(error_from_message("WebP holds only RGB pictures with 8-bit channels."));
  }
  if (picture.empty() || picture.width() > WEBP_MAX_DIMENSION ||
      picture.height() > WEBP_MAX_DIMENSION) {
    return fail(error_from_message("WebP holds pictures of 1 to 16,383 pixels a side."));
  }
  if (!(quality >= 0.0f && quality <= 100.0f)) {
    return fail(error_from_message("WebP quality must be between 0 and 100."));
  }
  WebPConfig config;
  if (!WebPConfigInit(&config)) return fail(error_from_message("The WebP encoder failed."));
  config.lossless = 0;
  config.quality = quality;
  config.alpha_compression = 1;
  // A second thread for analysis and alpha; the bytes written are the same.
  config.thread_level = 1;
  if (!WebPValidateConfig(&config)) return fail(error_from_message("The WebP encoder failed."));

  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return fail(error_from_message("The WebP encoder failed."));
  pic.width = static_cast<int>(picture.width());
  pic.height = static_cast<int>(picture.height());
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const int stride = static_cast<int>(picture.stride());
  const bool imported = picture.layout() == PixelLayout::rgba8
                            ? WebPPictureImportRGBA(&pic, picture.pixels().data(), stride)
                            : WebPPictureImportRGB(&pic, picture.pixels().data(), stride);
  const bool ok = imported && WebPEncode(&config, &pic);
  const WebPEncodingError code = pic.error_code;
  WebPPictureFree(&pic);
  Result<std::vector<uint8_t>> out;
  if (!ok) {
    out = fail(error_from_message(code == VP8_ENC_ERROR_OUT_OF_MEMORY || !imported
                                      ? "There isn't enough memory to write the WebP."
                                      : "The WebP encoder failed."));
  } else {
    try {
      out = std::vector<uint8_t>(writer.mem, writer.mem + writer.size);
    } catch (const std::bad_alloc&) {
      out = fail(error_from_message("There isn't enough memory to write the WebP."));
    }
  }
  WebPMemoryWriterClear(&writer);
  return out;
}

}  // namespace tovik::picture_internal
