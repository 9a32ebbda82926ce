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

// Keeps, of the lines ffmpeg shows at the error level, the last that says why it failed. Setting
// up an output, ffmpeg tells the reason on a line of its own ("[wav @ 0x55d0] WAVE files have
// exactly one stream") and then sums the failure up on lines that do not say why ("Could not
// write header for output file #0 (incorrect codec parameters ?): Invalid argument", "Error
// initializing output stream 0:1 -- "); a message made of its last line would be the latter.
class FailureReason {
 public:
  // Takes the next line as "-loglevel error" shows it.
  void read(std::string_view line);

  // The reason, without the "[name @ 0x...] " of the part that spoke; empty when none was told.
  const std::string& reason() const { return reason_; }

  // Whether `line` only sums up a failure told of before it.
  static bool sums_up(std::string_view line);

 private:
  std::string reason_;
};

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
