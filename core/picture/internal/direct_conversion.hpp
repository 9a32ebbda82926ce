// Converting a picture file with its decoder and encoder at work together: one thread decodes the
// rows while the encoder writes out those already decoded, so that a conversion takes about as
// long as the slower of the two rather than both one after the other.
//
// Only for a picture that goes to the encoder as it is stored: a JPEG or PNG (by its signature)
// that needs no turning upright, to JPEG (gray or RGB, 8-bit) or PNG. The output is written and
// published as save_picture does it, byte for byte the same file.
//
// A JPEG stored as YCbCr 4:2:0 that needs no turning goes to HEIC and AVIF as its own planes,
// which the HEIF encoders take as they are: decoded into the encoder's planes, with no RGB on
// the way and back, and marked as what JPEG's planes are, so that it shows the colours the RGB
// road gives, at the same quality and encoder settings, written as save_picture writes it.
//
// Blocking; safe to call from many threads at once (each call has its own decoding thread).
#pragma once

#include <filesystem>
#include <optional>
#include <stop_token>

#include "core/base/output_settings.hpp"
#include "core/base/result.hpp"
#include "core/formats/format_table.hpp"

namespace tovik::picture_internal {

// What saving the picture at `source` as `target` at `output` gave (the name published, as
// save_picture gives it), or nullopt when this way does not apply or the source could not be
// decoded: the ordinary way (open_picture, then save_picture) then decides everything, its
// fallbacks and its errors included, and nothing of this attempt is left behind. A JPEG's
// decoding ends early once `stop` is requested, and that too gives nullopt.
std::optional<Result<std::filesystem::path>> convert_directly(const std::filesystem::path& source,
                                                              Format target,
                                                              const std::filesystem::path& output,
                                                              const OutputSettings& settings,
                                                              const std::stop_token& stop);

}  // namespace tovik::picture_internal
