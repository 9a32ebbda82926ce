// Converting one movie or sound file into another movie, sound or GIF format with ffmpeg.
//
// The routes that lead here: a sound file to any sound format; a movie to any movie format, to
// gif, mp3, m4a or wav; a GIF picture to mp4, mov or webm. The output path is reserved by the
// caller; the conversion gives the name its result was published under (run_ffmpeg_into). A
// blocking call, safe on any thread; progress goes to the context while ffmpeg runs.
#pragma once

#include <filesystem>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/formats/format_table.hpp"

namespace tovik {

// Converts `source` (of format `source_format`) into `output` in format `target`.
//
// A movie or gif target needs a picture ("{name} has no video track.", where a cover picture
// does not count, but a GIF source always passes), which the probe of the source decides before
// anything is run. A sound target needs sound ("{name} has no audio track.") and keeps only the
// first sound stream; ffmpeg itself refuses a source without one, so no probe runs before it:
// after a failed run the probe tells that refusal (or a file that is no media) from ffmpeg's
// other failures; the length for progress is the WAV header's or ffmpeg's own. ffmpeg writes to
// an OutputFile's temporary file, published at `output` only when the run succeeds and never
// over a file that is there. Fails as probe_media and run_ffmpeg fail; a failed or cancelled run
// leaves nothing.
Result<std::filesystem::path> convert_media(const std::filesystem::path& source,
                                            const std::filesystem::path& output,
                                            Format source_format, Format target,
                                            const TaskContext& context);

}  // namespace tovik
