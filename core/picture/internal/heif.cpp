/*
 * Encodes pictures into HEIF-family files in memory through libheif, which is loaded at run time
 * on first use. Both encoding functions take the same path: start_encoding checks the size, gets
 * the library and sets up a context and encoder; the function then builds an image and fills its
 * planes; encoded() compresses it and collects the file's bytes. They differ in what fills the
 * image: heif_bytes copies RGB rows, while heif_ycbcr420_bytes lets its caller write the Y, Cb and
 * Cr planes. The only shared state is the table of library functions, made once and then only
 * read.
 */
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

// libheif's write callback: appends each piece it is handed to the vector that encoded() passes as
// userdata. Running out of memory is turned into an error code here, because a C++ exception must
// not travel through the library's own frames.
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

// The outcome is kept for the life of the process, a failure included: a library missing at the
// first call is not looked for again.
const BoundLibrary<HeifLibrary>& heif_load() {
  static constexpr const char* kSonames[] = {"libheif.so.1"};
  // Made by the first caller while any others wait.
  static const BoundLibrary<HeifLibrary> load = [] {
    BoundLibrary<HeifLibrary> made = bind_library<HeifLibrary>(
        kSonames, "The HEIF library (libheif)", [](LoadedLibraries& opened, HeifLibrary& f) {
// One name serves as both the table's member and the symbol looked up, so the two cannot drift
// apart. A libheif function newly used through the table needs its line here as well.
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
          TOVIK_BIND(heif_nclx_color_profile_alloc);
          TOVIK_BIND(heif_nclx_color_profile_free);
          TOVIK_BIND(heif_image_set_nclx_color_profile);
#undef TOVIK_BIND
        });
    // Only a complete table may be called through. Doing this inside the static's initialiser
    // means that no caller sees the table before the library is initialised, and that it is
    // initialised just once.
    if (!made.failure) made.functions.heif_init(nullptr);
    return made;
  }();
  return load;
}

}  // namespace

// Gives the function table or the reason that loading failed; encoding goes through here before
// its first library call.
Result<const HeifLibrary*> heif_ready() {
  return heif_load().ready();
}

// Hands out the table without looking at the failure, so its pointers are fit to call only after
// heif_ready has succeeded.
const HeifLibrary& heif_loaded() {
  return heif_load().functions;
}

// Brings any byte into the range 1 to 100: 0 gives 1, and 200 gives 100.
int heif_quality(uint8_t quality) {
  return std::clamp<int>(quality == 0 ? 1 : quality, 1, 100);
}

// Makes the library's message a sentence fit to show: trailing blanks and line breaks go, and a
// full stop is added unless it already ends in a mark, so "Bad input\n" becomes "Bad input."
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

// Signs are checked before the casts, since a negative int would turn into a huge unsigned size.
// The stride may be wider than the pixels but not narrower: 100 pixels need at least 400 bytes a
// row.
bool heif_rgba_plane_fits(int width, int height, int stride) {
  if (width <= 0 || height <= 0 || stride <= 0) return false;
  const size_t bytes = Picture::byte_size(static_cast<uint32_t>(width),
                                          static_cast<uint32_t>(height), PixelLayout::rgba8);
  if (bytes == 0 || bytes > kDecodeMemoryLimit) return false;
  return static_cast<size_t>(stride) >= size_t{4} * static_cast<size_t>(width);
}

namespace {

using Encoder = std::unique_ptr<heif_encoder, HeifEncoderFree>;
using Image = std::unique_ptr<heif_image, HeifImageFree>;
using Context = std::unique_ptr<heif_context, HeifContextFree>;

CoreError no_memory_to_write() {
  return error_from_message("There isn't enough memory to write the picture.");
}

// Turns the library's error struct into a Result, so that each call can be tested and passed on in
// one if statement.
Result<void> checked(const heif_error& error) {
  if (error.code != heif_error_Ok) return fail(heif_failure(error));
  return {};
}

// The limit also keeps the later casts to int, and the w + 1 in the chroma sizes, far from
// overflowing.
Result<void> fits_heif(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0 || width > 65535 || height > 65535) {
    return fail(error_from_message("HEIF files hold pictures of 1 to 65,535 pixels a side."));
  }
  return {};
}

// The encoder for the encoding, its quality and speed set; with `alpha`, its alpha quality too.
Result<Encoder> encoder_for(const HeifLibrary& f, heif_context* context,
                            const HeifEncoding& encoding, bool alpha) {
  heif_encoder* raw_encoder = nullptr;
  if (Result<void> got = checked(
          f.heif_context_get_encoder_for_format(context, encoding.compression, &raw_encoder));
      !got) {
    return fail(got.error());
  }
  // Owned from here on, so the early returns below release it.
  Encoder encoder(raw_encoder);
  if (Result<void> set = checked(f.heif_encoder_set_lossy_quality(encoder.get(), encoding.quality));
      !set) {
    return fail(set.error());
  }
  f.heif_encoder_set_lossless(encoder.get(), 0);
  // A negative speed leaves the encoder at its own default.
  if (encoding.speed >= 0) {
    if (Result<void> set =
            checked(f.heif_encoder_set_parameter_integer(encoder.get(), "speed", encoding.speed));
        !set) {
      return fail(set.error());
    }
  }
  if (alpha) {
    // Not every encoder knows a separate alpha quality; those use the colour quality for both.
    f.heif_encoder_set_parameter_integer(encoder.get(), "alpha-quality", encoding.quality);
  }
  return encoder;
}

// The image encoded into the context and the file's bytes.
Result<std::vector<uint8_t>> encoded(const HeifLibrary& f, heif_context* context,
                                     const heif_image* image, heif_encoder* encoder) {
  // The two null arguments ask for default encoding options and for no handle to the encoded
  // image.
  if (Result<void> done =
          checked(f.heif_context_encode_image(context, image, encoder, nullptr, nullptr));
      !done) {
    return fail(done.error());
  }
  std::vector<uint8_t> bytes;
  // The 1 is the version of libheif's writer struct, which holds just the callback.
  heif_writer writer{1, collect};
  if (Result<void> written = checked(f.heif_context_write(context, &writer, &bytes)); !written) {
    return fail(written.error());
  }
  return bytes;
}

// What every encoding starts from: the library, a context, and the encoder set for `encoding`.
struct EncodingStart {
  const HeifLibrary* f = nullptr;
  // Declared before the encoder, so that it is destroyed after it.
  Context context;
  Encoder encoder;
};

// The size is checked first, so a picture that HEIF cannot hold is refused without loading the
// library.
Result<EncodingStart> start_encoding(uint32_t width, uint32_t height, const HeifEncoding& encoding,
                                     bool alpha) {
  if (Result<void> fits = fits_heif(width, height); !fits) return fail(fits.error());
  Result<const HeifLibrary*> ready = heif_ready();
  if (!ready) return fail(ready.error());
  EncodingStart start{*ready, Context((*ready)->heif_context_alloc()), nullptr};
  if (!start.context) return fail(no_memory_to_write());
  Result<Encoder> encoder = encoder_for(**ready, start.context.get(), encoding, alpha);
  if (!encoder) return fail(encoder.error());
  start.encoder = std::move(*encoder);
  return start;
}

// A new plane of the image and its stride.
Result<uint8_t*> added_plane(const HeifLibrary& f, heif_image* image, heif_channel channel,
                             int width, int height, size_t& stride) {
  if (Result<void> added = checked(f.heif_image_add_plane(image, channel, width, height, 8));
      !added) {
    return fail(added.error());
  }
  int got = 0;
  // libheif chooses the stride, which may be more than the row's pixels need, so callers must step
  // by it and not by the width. The plane belongs to the image and lives only as long as it does.
  uint8_t* plane = f.heif_image_get_plane(image, channel, &got);
  if (!plane || got <= 0) return fail(no_memory_to_write());
  stride = static_cast<size_t>(got);
  return plane;
}

}  // namespace

Result<std::vector<uint8_t>> heif_bytes(const Picture& picture, const HeifEncoding& encoding) {
  if (picture.layout() != PixelLayout::rgb8 && picture.layout() != PixelLayout::rgba8) {
    return fail(error_from_message("HEIF files are written from 8-bit RGB pictures only."));
  }
  // Decides both the image's chroma format and whether the encoder is given an alpha quality; the
  // two must agree.
  const bool alpha = picture.has_alpha();
  Result<EncodingStart> start = start_encoding(picture.width(), picture.height(), encoding, alpha);
  if (!start) return fail(start.error());
  const HeifLibrary& f = *start->f;

  const int w = static_cast<int>(picture.width()), h = static_cast<int>(picture.height());
  heif_image* raw_image = nullptr;
  if (Result<void> made = checked(f.heif_image_create(
          w, h, heif_colorspace_RGB,
          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, &raw_image));
      !made) {
    return fail(made.error());
  }
  Image image(raw_image);
  size_t stride = 0;
  Result<uint8_t*> plane = added_plane(f, image.get(), heif_channel_interleaved, w, h, stride);
  if (!plane) return fail(plane.error());
  // Copied row by row because the plane's rows may lie further apart than the picture's.
  for (uint32_t y = 0; y < picture.height(); ++y) {
    std::memcpy(*plane + static_cast<size_t>(y) * stride, picture.row(y).data(), picture.stride());
  }
  return encoded(f, start->context.get(), image.get(), start->encoder.get());
}

// Planes of this kind carry no alpha, hence the false passed to start_encoding.
Result<std::vector<uint8_t>> heif_ycbcr420_bytes(uint32_t width, uint32_t height,
                                                 const Ycbcr420Fill& fill,
                                                 const HeifEncoding& encoding) {
  Result<EncodingStart> start = start_encoding(width, height, encoding, false);
  if (!start) return fail(start.error());
  const HeifLibrary& f = *start->f;

  const int w = static_cast<int>(width), h = static_cast<int>(height);
  heif_image* raw_image = nullptr;
  if (Result<void> made =
          checked(f.heif_image_create(w, h, heif_colorspace_YCbCr, heif_chroma_420, &raw_image));
      !made) {
    return fail(made.error());
  }
  Image image(raw_image);
  Ycbcr420Planes planes;
  Result<uint8_t*> y = added_plane(f, image.get(), heif_channel_Y, w, h, planes.y_stride);
  if (!y) return fail(y.error());
  // Chroma has half the resolution each way, rounded up so that an odd last column or row keeps
  // its sample: a 5 × 3 picture has 3 × 2 chroma planes.
  Result<uint8_t*> cb =
      added_plane(f, image.get(), heif_channel_Cb, (w + 1) / 2, (h + 1) / 2, planes.cb_stride);
  if (!cb) return fail(cb.error());
  Result<uint8_t*> cr =
      added_plane(f, image.get(), heif_channel_Cr, (w + 1) / 2, (h + 1) / 2, planes.cr_stride);
  if (!cr) return fail(cr.error());
  // These pointers lead into the image's own memory, so `fill` must not keep them past its call.
  planes.y = *y;
  planes.cb = *cb;
  planes.cr = *cr;

  // What JPEG's planes are: full range through the BT.601 matrix. Primaries and transfer stay
  // unspecified (viewers take sRGB), as libheif marks an RGB picture it turns into YCbCr itself,
  // so that the file says what heif_bytes' would.
  std::unique_ptr<heif_color_profile_nclx, HeifNclxFree> nclx(f.heif_nclx_color_profile_alloc());
  if (!nclx) return fail(no_memory_to_write());
  nclx->color_primaries = heif_color_primaries_unspecified;
  nclx->transfer_characteristics = heif_transfer_characteristic_unspecified;
  nclx->matrix_coefficients = heif_matrix_coefficients_ITU_R_BT_601_6;
  nclx->full_range_flag = 1;
  if (Result<void> set = checked(f.heif_image_set_nclx_color_profile(image.get(), nclx.get()));
      !set) {
    return fail(set.error());
  }

  // Filling comes after all the setup, so that no work goes into the planes when the library, the
  // encoder or the image cannot be had. If it fails, nothing is encoded and its error is passed on
  // unchanged.
  if (Result<void> filled = fill(planes); !filled) return fail(filled.error());
  return encoded(f, start->context.get(), image.get(), start->encoder.get());
}

}  // namespace tovik::picture_internal
