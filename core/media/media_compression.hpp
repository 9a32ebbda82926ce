// The movie and sound road of the compress tool: re-encoding with ffmpeg at the compression
// level of the output settings, optionally holding a video to a largest height.
//
// The caller reserves the output path in the format compressed_media_format gives. What ffmpeg
// writes appears there only when the run succeeds; the call gives the name it was published under
// (run_ffmpeg_into). A blocking call, safe on any thread; progress
// goes to the context while ffmpeg runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// The format a compressed movie or sound file is written in: the source's own, except that wav,
// flac and aiff become m4a and avi and wmv become mp4. Nothing for a format of another family.
std::optional<Format> compressed_media_format(Format source);

// The scale filter of a compressed video: held to `max_height` (made even, as the encoders
// need; 0 counts as none) without ever growing, else only made even in both sides.
std::string compression_scale(std::optional<uint32_t> max_height);

// Re-encodes `input` into `output` (whose extension gives the format) at the context's squeeze
// level. A movie output keeps its video, scaled by compression_scale; a file without video keeps
// only its first sound stream, in the output format's own sound-only encoding. Fails as
// probe_media and run_ffmpeg fail.
Result<std::filesystem::path> compress_media(const std::filesystem::path& input,
                                             const std::filesystem::path& output,
                                             std::optional<uint32_t> max_height,
                                             const TaskContext& context);

}  // namespace tovik
