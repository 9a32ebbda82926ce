// Flattening: blending a picture's transparency onto one solid colour.
//
// Used wherever a picture must lose its alpha for real (JPEG, BMP, PDF pages) rather than have it
// dropped. Pure and safe on any thread.
#pragma once

#include "core/base/result.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/rgba.hpp"

namespace tovik {

// An rgb8 picture of the same size. A picture without alpha in its layout is only converted to
// rgb8; otherwise each channel c of its rgba8 form, with alpha a, becomes
// (c·a + k·(255 − a) + 127) div 255, where k is the colour's matching channel; the colour's own
// alpha is not read. Fails only when memory cannot be had.
Result<Picture> flatten_onto(const Picture& picture, Rgba colour);

}  // namespace tovik
