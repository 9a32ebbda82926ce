// Flattening: blending a picture's transparency onto one solid colour.
//
// Used wherever a picture must lose its alpha for real (JPEG, BMP, PDF pages) rather than have it
// dropped. Pure and safe on any thread.
#pragma once

#include <cstdint>

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"

namespace tovik {

// Opaque white in the colour form flatten_onto takes.
inline constexpr uint32_t kWhite = 0xFFFFFF;

// An rgb8 picture of the same size. A picture without alpha in its layout is only converted to
// rgb8; otherwise each channel c of its rgba8 form, with alpha a, becomes
// (c·a + k·(255 − a) + 127) div 255, where k is the colour's matching channel. The colour holds
// red in bits 0–7, green in bits 8–15 and blue in bits 16–23. Fails only when memory cannot be
// had.
Result<Picture> flatten_onto(const Picture& picture, uint32_t colour);

}  // namespace tovik
