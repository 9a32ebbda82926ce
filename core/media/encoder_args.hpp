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

// The sound encoder arguments of `target` for an output whose first video stream is copied
// beside the sound: encoder_args(target, false, nullopt) without "-vn" and without the video
// encoder options and their values that a sound-only list still names (avi, wmv), either of which
// would drop or re-encode the copied stream.
std::vector<std::string> sound_args_beside_copied_video(Format target);

// The sound filter of an output of `target` whose sound the caller filters with `chain` (the
// caller's own filters, without a trailing comma) or not at all: `chain` followed by what the
// target's sound encoder must be given, joined by a comma; nothing when neither has anything.
// WMA's encoder (wma, wmv) takes at most two channels and 48 kHz without telling ffmpeg, which
// would hand it a 5.1 or 96 kHz stream as it is and fail; its sound is brought to stereo (mono
// stays mono) and to the nearest rate it takes.
std::optional<std::string> sound_filter_chain(Format target, std::optional<std::string_view> chain);

// "-af" and sound_filter_chain(target, chain) when there is one; nothing otherwise.
std::vector<std::string> sound_filter_args(Format target, std::optional<std::string_view> chain);

// The scale that rounds a picture's sides down to even numbers, as the H.264, VP9 and MPEG-4
// encoders need, where a side of 1 becomes 2: rounded down, it would be 0, which the scale
// filter reads as the input's own side, and the encoder refuses the odd one.
inline constexpr std::string_view kEvenSidesScale =
    "scale='max(2,trunc(iw/2)*2)':'max(2,trunc(ih/2)*2)'";

// The height, in a scale filter's terms, that follows the width `ow` in the input's proportions,
// rounded to an even number and never below 2: for "-2", which rounds a strip's short side to 0.
inline constexpr std::string_view kEvenHeightForWidth = "'max(2,round(ow*ih/iw/2)*2)'";

// The option and filter graph that end every video output: for gif "-filter_complex" and a
// 12-frames-a-second palette graph, for the others "-vf" and a scale to even width and height.
// `chain` (the caller's own filters, without a trailing comma) comes first when given.
std::pair<std::string, std::string> video_filter_args(Format target,
                                                      std::optional<std::string_view> chain);

}  // namespace tovik
