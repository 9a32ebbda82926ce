// Reading what ffmpeg logs with "-loglevel level+info": every line of its input's description
// (the "Duration:" line among them) and of its complaints, each tagged with its level. Pure
// functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace tovik::media_internal {

// One line of ffmpeg's log.
struct FfmpegLogLine {
  // Its level in "-loglevel" names, "error", "info" and the like; empty for a line without a tag,
  // the rest of a message that spans lines.
  std::string_view level;
  // The line without its level tag: what "-loglevel error" shows of it, where it shows it
  // ("[mp3 @ 0x55d0] Invalid data" for "[mp3 @ 0x55d0] [error] Invalid data").
  std::string text;
};

// Reads one line as ffmpeg writes it: up to two "[name @ 0x...] " prefixes of the part of
// ffmpeg that speaks, then "[level] ", then the message.
FfmpegLogLine read_ffmpeg_log_line(std::string_view line);

// Whether "-loglevel error" shows lines of `level`: errors, fatal errors and panics.
bool shown_at_error_level(std::string_view level);

// Follows ffmpeg's description of its first input through its log, line by line: which kinds of
// stream it lists, up to the "Stream mapping:" line that ffmpeg logs after every input and
// output is open and before it converts anything.
class InputStreamsReader {
 public:
  // Takes the next line of the log; true from the line that ends the description on.
  bool read(const FfmpegLogLine& line);

  bool complete() const { return complete_; }
  // A video stream other than a cover picture, and a sound stream.
  bool has_video() const { return has_video_; }
  bool has_audio() const { return has_audio_; }

 private:
  bool complete_ = false;
  bool has_video_ = false;
  bool has_audio_ = false;
};

}  // namespace tovik::media_internal
