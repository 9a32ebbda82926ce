// Trimming, filtering and speeding up movies and sound with ffmpeg, for the movie and sound
// tools: keep one time span (with fades of the sound), re-encode through a video filter chain,
// re-encode the sound through a sound filter, and the two small pure helpers the speed and split
// tools need.
//
// The caller reserves the output path; these operations choose no names. What ffmpeg writes
// appears at the output path only when the run succeeds: a failed or cancelled run leaves nothing
// there, and a file that appeared at the reserved path meanwhile is never replaced: the result
// then takes the next free name of its reservation, and every operation here gives the name its
// result was published under (run_ffmpeg_into). The output's
// format comes from its extension (mp4 when it has none of the table, m4a for filter_audio);
// sound re-encoded for it goes through the filter its encoder needs (sound_filter_chain).
// Blocking calls, safe on any thread; progress goes to the context while ffmpeg runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"
#include "core/media/media_probe.hpp"

namespace tovik {

// Nothing when `end` is after `start`, both finite numbers; otherwise "The end must be after the
// start.". trim_media makes this check first; a caller may make it before it reserves anything.
Result<void> check_trim_span(double start, double end);

// Keeps the span from `start` to `end` seconds of `input`, re-encoded for the output's format.
// A fade-in and a fade-out of the sound (seconds, 0 for none) apply when the input has sound. A
// movie keeps its picture only for a movie or gif output. Fails with "The end must be after the
// start." before anything is run (also when either is not a finite number), with "The start must
// be before the end of {name} ({length})." before ffmpeg runs when the probe's length is known
// and the start is not inside it, and as probe_media and run_ffmpeg fail. A fade that is not a
// finite number is no fade.
Result<std::filesystem::path> trim_media(const std::filesystem::path& input,
                                         const std::filesystem::path& output, double start,
                                         double end, double fade_in, double fade_out,
                                         const TaskContext& context);

// Re-encodes `input` through the video filter `chain` (crop, speed: filters joined by ",", no
// trailing comma). The chain and the sound filter are the caller's own filter texts, built from
// numbers; no text a user typed may reach them, since they are passed to ffmpeg's filter graph
// as they are. The sound is re-encoded through `sound_filter` when given, unfiltered when
// not, and dropped when `info` (the caller's probe; nothing is probed here) says there is none;
// pass an info without sound to drop it. `duration` is the output's expected length, for
// progress. Fails as run_ffmpeg fails.
Result<std::filesystem::path> filter_video(const std::filesystem::path& input,
                                           const std::filesystem::path& output,
                                           const std::string& chain,
                                           const std::optional<std::string>& sound_filter,
                                           double duration, const MediaInfo& info,
                                           const TaskContext& context);

// Re-encodes the first sound stream of `input` through `sound_filter`. For a movie output the
// first video stream is copied unchanged beside it. Fails with "{name} has no audio." when the
// probe finds no sound, and as probe_media and run_ffmpeg fail.
Result<std::filesystem::path> filter_audio(const std::filesystem::path& input,
                                           const std::filesystem::path& output,
                                           const std::string& sound_filter,
                                           const TaskContext& context);

// As above, with the sound filter chosen from the probe of `input` (by its channel count, say).
Result<std::filesystem::path> filter_audio(
    const std::filesystem::path& input, const std::filesystem::path& output,
    const std::function<std::string(const MediaInfo&)>& sound_filter, const TaskContext& context);

// The sound filter that plays `factor` times as fast, in steps ffmpeg's atempo accepts (0.5 to
// 2 each): 3 gives "atempo=2.0,atempo=1.5", 0.1 gives "atempo=0.5,atempo=0.5,atempo=0.5,
// atempo=0.8". A factor that is not a positive finite number gives one step that ffmpeg refuses.
std::string atempo_chain(double factor);

// The times that cut `duration` seconds into `parts` equal parts: the parts - 1 values
// k * duration / parts, in order; none for fewer than two parts. The caller bounds `parts`.
std::vector<double> split_points(double duration, uint64_t parts);

}  // namespace tovik
