// The output side of an ffmpeg command line: encoders and their quality options per target
// format, and the filter every video output ends with.
//
// Conversions and edits pass no compression level; only the compress tool passes one, and then
// bit rates and CRF values follow the level. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/output_settings.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// The encoder arguments for an output of format `target` ("-c:v", "libx264", ...). `has_video`
// tells whether the output carries a picture (mp4, mov, mkv and webm have a sound-only form).
// Formats that are neither sound nor movie nor gif get none.
std::vector<std::string> encoder_args(Format target, bool has_video, std::optional<Squeeze> level);

// The option and filter graph that end every video output: for gif "-filter_complex" and a
// 12-frames-a-second palette graph, for the others "-vf" and a scale to even width and height.
// `chain` (the caller's own filters, without a trailing comma) comes first when given.
std::pair<std::string, std::string> video_filter_args(Format target,
                                                      std::optional<std::string_view> chain);

}  // namespace tovik
