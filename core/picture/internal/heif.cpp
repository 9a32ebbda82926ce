#include "core/picture/internal/heif.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/base/loaded_library.hpp"
#include "core/picture/internal/codec.hpp"

namespace tovik::picture_internal {

namespace {

heif_error collect(heif_context*, const void* data, size_t size, void* userdata) {
  auto* out = static_cast<std::vector<uint8_t>*>(userdata);
  try {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  } catch (const std::bad_alloc&) {
    return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "Out of memory"};
  }
  return {heif_error_Ok, heif_suberror_Unspecified, "Success"};
}

const BoundLibrary<HeifLibrary>& heif_load() {
  // Made by the first caller while any others wait.
  static const BoundLibrary<HeifLibrary> load = [] {
    static constexpr const char* kSonames[] = {"libheif.so.1"};
    BoundLibrary<HeifLibrary> made;
    LoadedLibraries opened(kSonames);
    HeifLibrary& f = made.functions;
#define TOVIK_BIND(name) opened.bind(f.name, #name)
    TOVIK_BIND(heif_init);
    TOVIK_BIND(heif_have_encoder_for_format);
    TOVIK_BIND(heif_context_alloc);
    TOVIK_BIND(heif_context_free);
    TOVIK_BIND(heif_context_read_from_memory_without_copy);
    TOVIK_BIND(heif_context_get_primary_image_handle);
    TOVIK_BIND(heif_context_get_encoder_for_format);
    TOVIK_BIND(heif_context_encode_image);
    TOVIK_BIND(heif_context_write);
    TOVIK_BIND(heif_image_handle_get_width);
    TOVIK_BIND(heif_image_handle_get_height);
    TOVIK_BIND(heif_image_handle_release);
    TOVIK_BIND(heif_decoding_options_alloc);
    TOVIK_BIND(heif_decoding_options_free);
    TOVIK_BIND(heif_decode_image);
    TOVIK_BIND(heif_image_create);
    TOVIK_BIND(heif_image_add_plane);
    TOVIK_BIND(heif_image_get_width);
    TOVIK_BIND(heif_image_get_height);
    TOVIK_BIND(heif_image_get_plane);
    TOVIK_BIND(heif_image_get_plane_readonly);
    TOVIK_BIND(heif_image_is_premultiplied_alpha);
    TOVIK_BIND(heif_image_release);
    TOVIK_BIND(heif_encoder_set_lossy_quality);
    TOVIK_BIND(heif_encoder_set_lossless);
    TOVIK_BIND(heif_encoder_set_parameter_integer);
    TOVIK_BIND(heif_encoder_release);
#undef TOVIK_BIND
    made.failure = opened.failure("The HEIF library (libheif)");
    if (!made.failure) f.heif_init(nullptr);
    return made;
  }();
  return load;
}

}  // namespace

Result<const HeifLibrary*> heif_ready() {
  return heif_load().ready();
}

const HeifLibrary& heif_loaded() {
  return heif_load().functions;
}

int heif_quality(uint8_t quality) {
  return std::clamp<int>(quality == 0 ? 1 : quality, 1, 100);
}

CoreError heif_failure(const heif_error& error) {
  std::string text = error.message && *error.message ? error.message : "The HEIF library failed";
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\t')) {
    text.pop_back();
  }
  if (text.empty() || (text.back() != '.' && text.back() != '!' && text.back() != '?')) {
    text += '.';
  }
  return error_from_message(text);
}

bool heif_rgba_plane_fits(int width, int height, int stride) {
  if (width <= 0 || height <= 0 || stride <= 0) return false;
  const size_t bytes = Picture::byte_size(static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(height), PixelLayout::rgba8);
  if (bytes == 0 || bytes > kDecodeMemoryLimit) return false;
  return static_cast<size_t>(stride) >= size_t{4} * static_cast<size_t>(width);
}

Result<std::vector<uint8_t>> heif_bytes(const Picture& picture, const HeifEncoding& encoding) {
  if (picture.layout() != PixelLayout::rgb8 && picture.layout() != PixelLayout::rgba8) {
    return fail(error_from_message("HEIF files are written from 8-bit RGB pictures only."));
  }
  if (picture.empty() || picture.width() > 65535 || picture.height() > 65535) {
    return fail(error_from_message("HEIF files hold pictures of 1 to 65,535 pixels a side."));
  }
  Result<const HeifLibrary*> ready = heif_ready();
  if (!ready) return fail(ready.error());
  const HeifLibrary& f = **ready;
  std::unique_ptr<heif_context, HeifContextFree> context(f.heif_context_alloc());
  if (!context) return fail(error_from_message("There isn't enough memory to write the picture."));
  heif_encoder* raw_encoder = nullptr;
  heif_error error =
      f.heif_context_get_encoder_for_format(context.get(), encoding.compression, &raw_encoder);
  if (error.code != heif_error_Ok) return fail(heif_failure(error));
  std::unique_ptr<heif_encoder, HeifEncoderFree> encoder(raw_encoder);
  error = f.heif_encoder_set_lossy_quality(encoder.get(), encoding.quality);
  if (error.code != heif_error_Ok) return fail(heif_failure(error));
  f.heif_encoder_set_lossless(encoder.get(), 0);
  if (encoding.speed >= 0) {
    error = f.heif_encoder_set_parameter_integer(encoder.get(), "speed", encoding.speed);
    if (error.code != heif_error_Ok) return fail(heif_failure(error));
  }
  const bool alpha = picture.has_alpha();
  if (alpha) {
    // Not every encoder knows a separate alpha quality; those use the colour quality for both.
    f.heif_encoder_set_parameter_integer(encoder.get(), "alpha-quality", encoding.quality);
  }

  const int w = static_cast<int>(picture.width()), h = static_cast<int>(picture.height());
  heif_image* raw_image = nullptr;
  error = f.heif_image_create(w, h, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              &raw_image);
  if (error.code != heif_error_Ok) return fail(heif_failure(error));
  std::unique_ptr<heif_image, HeifImageFree> image(raw_image);
  error = f.heif_image_add_plane(image.get(), heif_channel_interleaved, w, h, 8);
  if (error.code != heif_error_Ok) return fail(heif_failure(error));
  int stride = 0;
  uint8_t* plane = f.heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
  if (!plane) return fail(error_from_message("There isn't enough memory to write the picture."));
  for (uint32_t y = 0; y < picture.height(); ++y) {
    std::memcpy(plane + static_cast<size_t>(y) * static_cast<size_t>(stride), picture.row(y).data(),
                picture.stride());
  }
  error = f.heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, nullptr);
  if (error.code != heif_error_Ok) return fail(heif_failure(error));
  std::vector<uint8_t> bytes;
  heif_writer writer{1, collect};
  error = f.heif_context_write(context.get(), &writer, &bytes);
  if (error.code != heif_error_Ok) return fail(heif_failure(error));
  return bytes;
}

}  // namespace tovik::picture_internal
