// Our own ICO reader on arbitrary bytes: it must never read outside them, crash or hang, and a
// file it refuses gets one of the codec's sentences. Pictures are held to 4 MiB here so that
// every input runs quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/picture/internal/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovik::picture_internal::UniqueFile file = tovik::picture_internal::open_memory({data, size});
  if (!file) return 0;
  tovik::Result<tovik::Picture> picture = tovik::picture_internal::decode_stream(
      file.get(), tovik::picture_internal::CodecFormat::ico, "x.ico", size_t{4} << 20);
  if (!picture && picture.error().text().empty()) std::abort();
  return 0;
}
