// The imaging platform layer: the system's own picture service, which decodes HEIC and AVIF
// pictures (and is the last resort for a file the codecs cannot read) and encodes HEIC.
//
// ImagingPlatform is the interface a system's service is reached through. This build's layer is
// made over libheif; a build for another system can provide its own implementation without
// touching the engine. The layer's answer to whether HEIC can be written is computed on the
// first question and kept for the life of the layer (for the process's layer: of the process).
//
// Implementations are safe for concurrent use from many threads. The process's layer is fixed
// for the life of the process; tests may swap it with ScopedImagingPlatform while no other
// thread uses it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// Where the three planes of a picture held as JPEG holds its colour go (8-bit full-range YCbCr
// through the BT.601 matrix, 4:2:0): luma of the picture's size, Cb and Cr at half its width and
// height, each rounded up, rows the strides apart.
struct Ycbcr420Planes {
  uint8_t* y = nullptr;
  uint8_t* cb = nullptr;
  uint8_t* cr = nullptr;
  size_t y_stride = 0;
  size_t cb_stride = 0;
  size_t cr_stride = 0;
};

// Writes a picture's planes where it is told; its failure ends the encoding with that failure.
using Ycbcr420Fill = std::function<Result<void>(const Ycbcr420Planes&)>;

class ImagingPlatform {
 public:
  virtual ~ImagingPlatform() = default;

  // The first picture of the file as rgba8, turned as the file says. Failures:
  // "Couldn't read {}. HEIC and AVIF need the HEIF and AV1 Video extensions from the Microsoft
  // Store." when the file is nothing the layer can read or holds no picture; "Couldn't read {}:
  // {}" when the decoding (the file, the picture and the library's own copy of it) would need
  // more than 512 MiB, its stated size is past the library's own bound, or the memory cannot be
  // had; the layer's own sentence when decoding fails.
  virtual Result<Picture> decode(const std::filesystem::path& path) = 0;

  // Whether encode_heic can work; decided on the first call, then fixed.
  virtual bool can_encode_heic() = 0;

  // The bytes of the picture as a HEIC file, at `quality` (the quality byte of the settings: 0
  // counts as 1, at most 100); the caller writes them where the file belongs. Layouts with alpha
  // keep it; others are written without. Fails with "Saving HEIC needs the HEIF and HEVC Video
  // extensions from the Microsoft Store." when can_encode_heic() is false.
  virtual Result<std::vector<uint8_t>> encode_heic(const Picture& picture, uint8_t quality) = 0;

  // As encode_heic, for a width × height picture that `fill` writes as its planes straight into
  // the encoder's, with no RGB on the way (a JPEG's own). nullopt from a layer that takes whole
  // pictures only: the caller then decodes the picture and calls encode_heic.
  virtual std::optional<Result<std::vector<uint8_t>>> encode_heic_planes(uint32_t width,
                                                                         uint32_t height,
                                                                         const Ycbcr420Fill& fill,
                                                                         uint8_t quality) {
    (void)width;
    (void)height;
    (void)fill;
    (void)quality;
    return std::nullopt;
  }
};

struct HeifPlatformOptions {
  // Off: the layer behaves as on a system without an HEVC encoder (for tests of that road).
  bool hevc_encoder = true;
};

// The layer over libheif.
std::unique_ptr<ImagingPlatform> make_heif_platform(HeifPlatformOptions options = {});

// The process's layer (the libheif one unless a test has put another in its place).
ImagingPlatform& imaging_platform();

// Puts `platform` in the place of the process's layer until the object goes.
class ScopedImagingPlatform {
 public:
  explicit ScopedImagingPlatform(ImagingPlatform& platform);
  ~ScopedImagingPlatform();
  ScopedImagingPlatform(const ScopedImagingPlatform&) = delete;
  ScopedImagingPlatform& operator=(const ScopedImagingPlatform&) = delete;

 private:
  ImagingPlatform* previous_;
};

// Decoding through the process's layer; always rgba8.
Result<Picture> decode_with_platform(const std::filesystem::path& path);

// Whether the process's layer can write HEIC; the first question decides for the process.
bool heif_encoder_available();

}  // namespace tovik
