// Any bytes through every codec, as decode_picture_bytes would meet them whatever their
// signature: no codec may read outside them, crash, leak or hang, and a refusal is one of the
// codec's sentences. Pictures are held to 4 MiB here so that every input runs quickly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/picture/internal/codec.hpp"

namespace {

constexpr tovik::picture_internal::CodecFormat kCodecs[] = {
    tovik::picture_internal::CodecFormat::jpeg, tovik::picture_internal::CodecFormat::png,
    tovik::picture_internal::CodecFormat::gif,  tovik::picture_internal::CodecFormat::webp,
    tovik::picture_internal::CodecFormat::tiff, tovik::picture_internal::CodecFormat::bmp,
    tovik::picture_internal::CodecFormat::ico,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pi = tovik::picture_internal;
  for (pi::CodecFormat codec : kCodecs) {
    pi::UniqueFile file = pi::open_memory({data, size});
    if (!file) return 0;
    tovik::Result<tovik::Picture> picture =
        pi::decode_stream(file.get(), codec, "x", size_t{4} << 20);
    if (!picture && picture.error().text().empty()) std::abort();
    if (picture && picture->width() * uint64_t{picture->height()} == 0 && !picture->empty()) {
      std::abort();
    }
  }
  return 0;
}
