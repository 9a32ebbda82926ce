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
#include <memory>
#include <vector>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

class ImagingPlatform {
 public:
  virtual ~ImagingPlatform() = default;

  // The first picture of the file as rgba8, turned as the file says. Failures:
  // "Couldn't read {}. HEIC and AVIF need the HEIF and AV1 Video extensions from the Microsoft
  // Store." when the file is nothing the layer can read or holds no picture; "Couldn't read {}:
  // {}" when the picture would need more than 512 MiB or the memory cannot be had; the layer's
  // own sentence when decoding fails.
  virtual Result<Picture> decode(const std::filesystem::path& path) = 0;

  // Whether encode_heic can work; decided on the first call, then fixed.
  virtual bool can_encode_heic() = 0;

  // The bytes of the picture as a HEIC file, at `quality` (the quality byte of the settings: 0
  // counts as 1, at most 100); the caller writes them where the file belongs. Layouts with alpha
  // keep it; others are written without. Fails with "Saving HEIC needs the HEIF and HEVC Video
  // extensions from the Microsoft Store." when can_encode_heic() is false.
  virtual Result<std::vector<uint8_t>> encode_heic(const Picture& picture, uint8_t quality) = 0;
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
