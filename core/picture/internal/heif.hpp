// HEIF containers through libheif: the encoding that AVIF saving and the platform layer's HEIC
// saving share, and libheif's errors as sentences.
//
// Safe on any thread: every call makes its own libheif context.
#pragma once

#include <cstdint>
#include <vector>

#include <libheif/heif.h>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik::picture_internal {

// Initialises libheif once for the process (its plugin registry), before the first use from any
// thread; it is never shut down.
void heif_ready();

// Owners of libheif's objects.
struct HeifContextFree {
  void operator()(heif_context* c) const { heif_context_free(c); }
};
struct HeifHandleFree {
  void operator()(heif_image_handle* h) const { heif_image_handle_release(h); }
};
struct HeifImageFree {
  void operator()(heif_image* i) const { heif_image_release(i); }
};
struct HeifEncoderFree {
  void operator()(heif_encoder* e) const { heif_encoder_release(e); }
};
struct HeifOptionsFree {
  void operator()(heif_decoding_options* o) const { heif_decoding_options_free(o); }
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

}  // namespace tovik::picture_internal
