// Reading the numbers that ffmpeg and ffprobe print, and writing the ones our command lines
// give it. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovik::internal {

// The whole of `text` read as a decimal floating-point number ("12", "-0.5", "+3", "1e3", "inf"),
// or nothing when any of it is not part of the number.
std::optional<double> read_decimal(std::string_view text);

// The shortest decimal that reads back as the same double, never in exponent form and without a
// decimal point when the value is whole ("2", "0.75", "0.0000001"). Not-a-number and the
// infinities are written "nan", "inf" and "-inf", which ffmpeg refuses as option values.
std::string decimal_text(double value);

}  // namespace tovik::internal
