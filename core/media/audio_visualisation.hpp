// A video of a file's sound: its waveform, frequency bars or spectrum drawn at 30 frames a
// second (H.264 in 4:2:0), with the first sound stream of the input beside it as AAC, ending
// with the shorter of the two. One ffmpeg run; the encoder arguments are fixed here and take no
// compression level.
//
// The caller reserves the output path (an mp4). What ffmpeg writes appears there only when the
// run succeeds; the call gives the name it was published under (run_ffmpeg_into). A blocking call,
// safe on any thread; progress goes to the context while ffmpeg runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// Draws the sound of `input` in `style`, in `colour` (a hexadecimal colour text such as
// "#1E90ff"; the spectrum has its own colours), on a `width` × `height` frame held to 64…3840 ×
// 64…2160 and made even. Fails with "{name} has no audio." when the probe finds no sound, and as
// probe_media and run_ffmpeg fail.
Result<std::filesystem::path> visualize_audio(const std::filesystem::path& input,
                                              const std::filesystem::path& output,
                                              VisualizeStyle style, std::string_view colour,
                                              uint32_t width, uint32_t height,
                                              const TaskContext& context);

// The frame size visualize_audio draws on, as ffmpeg writes it ("1280x720").
std::string visual_size(uint32_t width, uint32_t height);

// The colour as ffmpeg's filters read it: "0x" and the first six hexadecimal digits after any
// leading "#" characters, other characters skipped, letters keeping their case ("##abc" gives
// "0xabc", "ff-88-00" gives "0xff8800"). Only digits reach the filter graph, so no text can add
// a filter or an option.
std::string visual_colour(std::string_view colour);

}  // namespace tovik
