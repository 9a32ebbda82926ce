// Reading the two kinds of report a probe gets: ffprobe's JSON and ffmpeg's input summary.
// Both are outside input; neither function trusts any of it. Pure; safe on any thread.
#pragma once

#include <string_view>

#include "core/base/result.hpp"
#include "core/media/media_probe.hpp"

namespace tovik::media_internal {

// The MediaInfo of an ffprobe report ("-print_format json -show_format -show_streams"). Fails
// only when the report is not JSON, with a message naming `program` and the JSON reader's
// description.
Result<MediaInfo> media_info_from_ffprobe(std::string_view report, std::string_view program);

// The MediaInfo read from what "ffmpeg -i file" writes to standard error: the duration, the
// first real video stream's size, whether there is video and sound, the first sound stream's
// channel count where its line spells it ("mono", "stereo", "3 channels"), and the "Duration"
// row alone.
MediaInfo media_info_from_ffmpeg_summary(std::string_view summary);

// The seconds of the first "Duration: H:M:S" in `text` where that whole shape stands ("Duration:
// 00:01:00.00, start: ..."); 0 when there is none ("Duration: N/A").
double summary_duration(std::string_view text);

}  // namespace tovik::media_internal
