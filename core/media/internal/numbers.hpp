// Reading the numbers that ffmpeg and ffprobe print. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string_view>

namespace tovik::media_internal {

// The whole of `text` read as a decimal floating-point number ("12", "-0.5", "+3", "1e3", "inf"),
// or nothing when any of it is not part of the number.
std::optional<double> read_decimal(std::string_view text);

}  // namespace tovik::media_internal
