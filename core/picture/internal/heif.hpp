// HEIF containers through libheif: the library, opened on first use rather than linked (it brings
// in every HEVC and AV1 codec), the encoding that AVIF saving and the platform layer's HEIC saving
// share, and libheif's errors as sentences.
//
// Safe on any thread: every call makes its own libheif context.
#pragma once

#include <cstdint>
#include <vector>

#include <libheif/heif.h>

#include "core/base/result.hpp"
#include "core/picture/imaging_platform.hpp"
#include "core/picture/picture.hpp"

namespace tovik::picture_internal {

// The functions of libheif this program calls, as the library's header declares them.
struct HeifLibrary {
  decltype(&::heif_init) heif_init = nullptr;
  decltype(&::heif_have_encoder_for_format) heif_have_encoder_for_format = nullptr;
  decltype(&::heif_context_alloc) heif_context_alloc = nullptr;
  decltype(&::heif_context_free) heif_context_free = nullptr;
  decltype(&::heif_context_read_from_memory_without_copy)
      heif_context_read_from_memory_without_copy = nullptr;
  decltype(&::heif_context_get_primary_image_handle) heif_context_get_primary_image_handle =
      nullptr;
  decltype(&::heif_context_get_encoder_for_format) heif_context_get_encoder_for_format = nullptr;
  decltype(&::heif_context_encode_image) heif_context_encode_image = nullptr;
  decltype(&::heif_context_write) heif_context_write = nullptr;
  decltype(&::heif_image_handle_get_width) heif_image_handle_get_width = nullptr;
  decltype(&::heif_image_handle_get_height) heif_image_handle_get_height = nullptr;
  decltype(&::heif_image_handle_release) heif_image_handle_release = nullptr;
  decltype(&::heif_decoding_options_alloc) heif_decoding_options_alloc = nullptr;
  decltype(&::heif_decoding_options_free) heif_decoding_options_free = nullptr;
  decltype(&::heif_decode_image) heif_decode_image = nullptr;
  decltype(&::heif_image_create) heif_image_create = nullptr;
  decltype(&::heif_image_add_plane) heif_image_add_plane = nullptr;
  decltype(&::heif_image_get_width) heif_image_get_width = nullptr;
  decltype(&::heif_image_get_height) heif_image_get_height = nullptr;
  decltype(&::heif_image_get_plane) heif_image_get_plane = nullptr;
  decltype(&::heif_image_get_plane_readonly) heif_image_get_plane_readonly = nullptr;
  decltype(&::heif_image_is_premultiplied_alpha) heif_image_is_premultiplied_alpha = nullptr;
  decltype(&::heif_image_release) heif_image_release = nullptr;
  decltype(&::heif_encoder_set_lossy_quality) heif_encoder_set_lossy_quality = nullptr;
  decltype(&::heif_encoder_set_lossless) heif_encoder_set_lossless = nullptr;
  decltype(&::heif_encoder_set_parameter_integer) heif_encoder_set_parameter_integer = nullptr;
  decltype(&::heif_encoder_release) heif_encoder_release = nullptr;
  decltype(&::heif_nclx_color_profile_alloc) heif_nclx_color_profile_alloc = nullptr;
  decltype(&::heif_nclx_color_profile_free) heif_nclx_color_profile_free = nullptr;
  decltype(&::heif_image_set_nclx_color_profile) heif_image_set_nclx_color_profile = nullptr;
};

// libheif ("libheif.so.1"), opened and initialised (its plugin registry) on the first call from
// any thread, then kept for the process and never shut down. Fails, on every call, with "The
// HEIF library (libheif) isn't installed: libheif.so.1 wasn't found." or the like when the
// library can't be opened or lacks a function.
Result<const HeifLibrary*> heif_ready();

// The library after heif_ready() has given it.
const HeifLibrary& heif_loaded();

// Owners of libheif's objects.
struct HeifContextFree {
  void operator()(heif_context* c) const { heif_loaded().heif_context_free(c); }
};
struct HeifHandleFree {
  void operator()(heif_image_handle* h) const { heif_loaded().heif_image_handle_release(h); }
};
struct HeifImageFree {
  void operator()(heif_image* i) const { heif_loaded().heif_image_release(i); }
};
struct HeifEncoderFree {
  void operator()(heif_encoder* e) const { heif_loaded().heif_encoder_release(e); }
};
struct HeifOptionsFree {
  void operator()(heif_decoding_options* o) const { heif_loaded().heif_decoding_options_free(o); }
};
struct HeifNclxFree {
  void operator()(heif_color_profile_nclx* n) const {
    heif_loaded().heif_nclx_color_profile_free(n);
  }
};

// The quality byte of the settings as the HEIF encoders take it: 0 counts as 1, at most 100.
int heif_quality(uint8_t quality);

// A libheif failure as a Message with libheif's own text, ending with a full stop.
CoreError heif_failure(const heif_error& error);

// Whether a decoded interleaved RGBA plane of `width` x `height` with rows `stride` bytes apart
// holds the rows a Picture copies out of it, and the picture stays within the decoding limit.
// Sizes are reckoned in size_t, so no libheif answer can overflow them.
bool heif_rgba_plane_fits(int width, int height, int stride);

struct HeifEncoding {
  heif_compression_format compression = heif_compression_HEVC;
  int quality = 85;
  // Encoder speed where the encoder has one (AV1: 0 slowest to 9 fastest); negative: default.
  int speed = -1;
};

// The file's bytes for an rgb8 or rgba8 picture (RGBA gets an alpha plane at the same quality).
Result<std::vector<uint8_t>> heif_bytes(const Picture& picture, const HeifEncoding& encoding);

// The file's bytes for a picture handed over as JPEG's own YCbCr 4:2:0 planes, which `fill`
// writes straight into the encoder's: no RGB on the way, and the file says which colours the
// planes mean (full range, BT.601 matrix), as heif_bytes' does, so that decoders show what the
// RGB picture encoded with heif_bytes would show.
Result<std::vector<uint8_t>> heif_ycbcr420_bytes(uint32_t width, uint32_t height,
                                                 const Ycbcr420Fill& fill,
                                                 const HeifEncoding& encoding);

}  // namespace tovik::picture_internal
