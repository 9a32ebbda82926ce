// The metadata arm's ffmpeg arguments: a copy of every stream of a sound or movie file that its
// container holds, with its metadata dropped or kept and the requested tags written. Pure; safe
// on any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "core/formats/format_table.hpp"

namespace tovik {

// The source's input arguments (media_input_args), "-map" "0" and a "-map" "-0:{kind}" for each
// kind of stream that a `format` file cannot hold, "-c" "copy", "-map_metadata" ("-1" to strip,
// "0" to keep), then a "-metadata" "{name}={value}" pair per tag in byte order of the names; the
// output follows (run_ffmpeg_into appends it).
std::vector<std::string> metadata_ffmpeg_args(std::vector<std::string> input, Format format,
                                              const std::map<std::string, std::string>& tags,
                                              bool strip);

}  // namespace tovik
