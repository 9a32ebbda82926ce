// AVIF saving: libheif's AV1 encoder, the same HEIF container code as HEIC.
#include "core/picture/internal/encoders.hpp"
#include "core/picture/internal/heif.hpp"

namespace tovik::picture_internal {

Result<std::vector<uint8_t>> avif_bytes(const Picture& picture, int quality) {
  Result<const HeifLibrary*> ready = heif_ready();
  if (!ready) return fail(ready.error());
  if (!(*ready)->heif_have_encoder_for_format(heif_compression_AV1)) {
    return fail(error_from_message("AVIF can't be written: no AV1 encoder is installed."));
  }
  return heif_bytes(picture, {heif_compression_AV1, quality, 6});
}

}  // namespace tovik::picture_internal
