// AVIF saving: libheif's AV1 encoder, the same HEIF container code as HEIC.
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/heif.hpp"

namespace tovik::picture_internal {

namespace {

// Both ways of saving pass this value, so planes and whole pictures are encoded with the same
// setting.
constexpr int kAv1Speed = 6;

// A failure of heif_ready is passed on before its pointer is used. Both ways of saving ask here
// first, so a missing encoder gets its own sentence and no encoding is begun.
Result<void> av1_encoder_ready() {
  Result<const HeifLibrary*> ready = heif_ready();
  if (!ready) return fail(ready.error());
  if (!(*ready)->heif_have_encoder_for_format(heif_compression_AV1)) {
    return fail(error_from_message("AVIF can't be written: no AV1 encoder is installed."));
  }
  return {};
}

}  // namespace

Result<std::vector<uint8_t>> avif_bytes(const Picture& picture, int quality) {
  if (Result<void> ready = av1_encoder_ready(); !ready) return fail(ready.error());
  return heif_bytes(picture, {heif_compression_AV1, quality, kAv1Speed});
}

Result<std::vector<uint8_t>> avif_planes_bytes(uint32_t width, uint32_t height,
                                               const Ycbcr420Fill& fill, int quality) {
  // Returns before fill is handed on when there is no encoder.
  if (Result<void> ready = av1_encoder_ready(); !ready) return fail(ready.error());
  return heif_ycbcr420_bytes(width, height, fill, {heif_compression_AV1, quality, kAv1Speed});
}

}  // namespace tovik::picture_internal
