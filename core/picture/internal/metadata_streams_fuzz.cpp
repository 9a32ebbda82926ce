// The metadata cleaners on arbitrary bytes: they must never read outside them, crash or hang;
// what they give is never longer than what they were given, and cleaning it again changes
// nothing (a JPEG that fill bytes made too short to hold a segment may be refused the second
// time; its decoding refuses it anyway).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/picture/internal/metadata_streams.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using tovik::picture_internal::clean_jpeg;
  using tovik::picture_internal::clean_png;
  const std::span<const uint8_t> input(data, size);
  if (auto jpeg = clean_jpeg(input)) {
    if (jpeg->bytes.size() > size) std::abort();
    auto again = clean_jpeg(jpeg->bytes);
    if (again && again->bytes != jpeg->bytes) std::abort();
  }
  if (auto png = clean_png(input)) {
    if (png->bytes.size() > size) std::abort();
    auto again = clean_png(png->bytes);
    if (!again || again->bytes != png->bytes) std::abort();
  } else if (png.error().text().empty()) {
    std::abort();
  }
  return 0;
}
