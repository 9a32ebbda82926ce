// The ffmpeg filters and filter graphs of the movie and sound tools (crop, speed, join, video
// redaction, normalise, channels, bleep), beside the encoder's own filters (encoder_args.hpp)
// and the speed tool's atempo_chain (media_edits.hpp).
//
// Every text is built from numbers and fixed words, never from text a user typed; numbers are
// written as decimal_text writes them. Areas and times a user drew are held to the picture and
// the length first: each fraction to 0…1 (not a number as 0) with the area's sides cut at the
// picture's edge, each time to 0…duration (0… when the length is unknown, not a number as 0).
// Pure; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/formats/format_table.hpp"
#include "core/media/media_probe.hpp"
#include "core/records/request_options.hpp"

namespace tovik {

// "crop=..." the region with its sides rounded down to even pixel counts, at least 2 and at most
// the picture's sides, its corner at (trunc(iw*{x}), trunc(ih*{y})).
std::string crop_filter(const Region& region);

// "setpts=PTS/{factor}": the picture played `factor` times as fast.
std::string speed_filter(double factor);

// The clips of a join made one movie: each picture scaled into the first clip's size (its sides
// rounded down to even, at least 2) at 30 frames a second, each sound resampled to 48 kHz
// stereo, and a clip without sound given silence of its own length (at least 0.1 s). The silent
// inputs ("-f lavfi -t {d} -i anullsrc…", one a silent clip, in clip order) follow the clips'
// own inputs on the command line; the graph writes [v] and [a].
struct JoinGraph {
  std::vector<std::string> silent_inputs;
  std::string graph;
};
JoinGraph join_graph(std::span<const MediaInfo> clips);

// The graph that hides each area of the first video stream in turn (blurred, pixelated or
// covered black), only inside `window` when there is one, and writes [out] with even sides in
// yuv420p.
std::string redaction_graph(std::span<const Region> regions, RedactStyle style,
                            const std::optional<TimeSpan>& window, double duration);

// "loudnorm=I={}:TP=-1.5:LRA=11" with the loudness held to -40…-5 LUFS (not a number as -16).
std::string loudness_filter(double loudness);

// The channels filter of `mode` for a source of `channels` channels (0 when the probe did not
// say). A mono source has one channel for both sides.
std::string_view channels_filter(ChannelsMode mode, uint32_t channels);

// The graph that turns the first sound stream's `ranges` to silence, or to a 1 kHz tone at a
// quarter of full volume, sample by sample (each sample whose time lies in a range, its ends
// included), keeping the sound's layout, rate and length, then through the filter `target`'s
// encoder needs; it writes [a].
std::string bleep_graph(std::span<const TimeSpan> ranges, bool tone, double duration,
                        Format target);

}  // namespace tovik
