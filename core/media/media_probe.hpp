// What a movie or sound file holds: its length, picture size, whether it has a picture and
// sound, a few readable detail rows and the container's metadata tags.
//
// `probe_media` asks ffprobe for its JSON report; where ffprobe is not installed it reads the
// summary that ffmpeg prints about its input instead. Nothing is cached: every call runs a
// process. A blocking call, safe on any thread; a MediaInfo is a plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "core/base/result.hpp"
#include "core/base/task_context.hpp"

namespace tovik {

// One readable row: "Container", "Duration", "Bit rate", "Video" or "Audio" and its value.
struct MediaDetail {
  std::string label;
  std::string value;
  friend bool operator==(const MediaDetail&, const MediaDetail&) = default;
};

struct MediaInfo {
  // Seconds; 0 when not reported.
  double duration = 0;
  // The picture size of the first video stream that is not a cover picture; 0 when none.
  uint32_t width = 0;
  uint32_t height = 0;
  // A video stream other than a cover picture, and a sound stream.
  bool has_video = false;
  bool has_audio = false;
  // The channel count of the first sound stream; 0 when there is none or it is not reported.
  uint32_t audio_channels = 0;
  // Each label at most once, in the order Container, Duration, Bit rate, then Video and Audio
  // in the order of their streams.
  std::vector<MediaDetail> details;
  // The container's metadata tags, names lower-cased.
  std::map<std::string, std::string> tags;

  friend bool operator==(const MediaInfo&, const MediaInfo&) = default;
};

// How long a probe may take. Reading a container's header takes a fraction of a second, and
// seconds on a machine busy with many conversions; a probe still running after a minute is
// waiting on something it should not, and is stopped.
inline constexpr std::chrono::seconds kProbeTimeLimit{60};

// Probes `file`. Reads the ffmpeg location of the context's settings and watches its token;
// reports no progress and writes nothing. Fails with NeedsFfmpeg when neither ffprobe nor ffmpeg
// is found, Cancelled, "Couldn't read {name} as media." when the file is no movie or sound
// container (check_media_container) or the program cannot make sense of it or runs past
// `time_limit`, the Io error of a file that is not a regular one, or a message naming a report
// that could not be read.
Result<MediaInfo> probe_media(const std::filesystem::path& file, const TaskContext& context,
                              std::chrono::milliseconds time_limit = kProbeTimeLimit);

// A length as the "Duration" row shows it: "1:15.5" below an hour, "1:02:05.4" from one on
// (tenths cut, not rounded); "–" for a negative or non-finite length.
std::string format_duration(double seconds);

// The members of a JSON object whose values are strings, as (name lower-cased, value) in the
// object's order; other members are passed over. Nothing for a value that is not an object.
std::vector<std::pair<std::string, std::string>> tag_entries(const nlohmann::json& object);

}  // namespace tovik
