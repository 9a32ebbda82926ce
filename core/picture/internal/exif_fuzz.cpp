// Any bytes as an EXIF block: the Orientation reader never reads outside them and always gives
// one of the eight orientations.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/picture/internal/exif.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t orientation = tovik::picture_internal::exif_orientation({data, size});
  if (orientation < 1 || orientation > 8) std::abort();
  return 0;
}
