/*
 * Checks the log reading on fixed lines of ffmpeg output, without running any program. The first
 * two tests take the tag parser and the level filter alone. The last chains the parser and
 * InputStreamsReader, one line at a time over a whole log. That reader keeps state between lines,
 * so each case there gets a new one.
 */
#include "core/media/internal/ffmpeg_log.hpp"

#include <gtest/gtest.h>

namespace tovik::media_internal {
namespace {

// A level counts only in a bracket closed by "] ", and a bracket before it must hold " @ ". So
// "[a] [b] [error] x" stops at "[a]" and comes back whole, and three prefixes put the level in a
// fourth bracket, which the parser does not reach.
TEST(FfmpegLogTest, LevelTagTakenOutWhereverItStands) {
  struct {
    std::string_view line;
    std::string_view level;
    std::string_view text;
  } cases[] = {
      {"[fatal] Unknown encoder 'libx264'", "fatal", "Unknown encoder 'libx264'"},
      {"[info]   Duration: 00:01:00.00, bitrate: 1411 kb/s", "info",
       "  Duration: 00:01:00.00, bitrate: 1411 kb/s"},
      {"[mp3 @ 0x55d0c2a4] [error] Invalid data", "error", "[mp3 @ 0x55d0c2a4] Invalid data"},
      {"[mov @ 0x1] [aac @ 0x2] [warning] Too many bits", "warning",
       "[mov @ 0x1] [aac @ 0x2] Too many bits"},
      // The rest of a message that spans lines, and brackets that are no tag.
      {"    Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))", "",
       "    Stream #0:0 -> #0:0 (pcm_s16le (native) -> mp3 (libmp3lame))"},
      {"[q] to stop", "", "[q] to stop"},
      {"[a] [b] [error] x", "", "[a] [b] [error] x"},
      {"[error]no space", "", "[error]no space"},
      {"[x @ 1] [y @ 2] [z @ 3] [error] deep", "", "[x @ 1] [y @ 2] [z @ 3] [error] deep"},
      {"", "", ""},
      {"[error] ", "error", ""},
  };
  for (const auto& c : cases) {
    const FfmpegLogLine read = read_ffmpeg_log_line(c.line);
    EXPECT_EQ(read.level, c.level) << c.line;
    EXPECT_EQ(read.text, c.text) << c.line;
  }
}

TEST(FfmpegLogTest, OnlyErrorsAndWorseShowAtTheErrorLevel) {
  for (std::string_view level : {"panic", "fatal", "error"})
    EXPECT_TRUE(shown_at_error_level(level)) << level;
  for (std::string_view level : {"warning", "info", "verbose", "debug", "trace", "quiet", ""})
    EXPECT_FALSE(shown_at_error_level(level)) << level;
}

TEST(FfmpegLogTest, InputStreamsReadFromTheDescriptionAlone) {
  const std::string_view head =
      "[info] Input #0, matroska,webm, from 'a.mkv':\n"
      "[info]   Duration: 00:00:06.02, start: 0.000000, bitrate: 19928 kb/s\n";
  // The output's streams are worded like the input's, so a reader that went on past "Stream
  // mapping:" would report video for the audio-only cases and fail them.
  const std::string_view tail =
      "[info] Stream mapping:\n"
      "[info]   Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
      "[info] Output #0, matroska, to 'b.mkv':\n"
      "[info]   Stream #0:0: Video: h264, yuv420p, 64x48\n"
      "[info]   Stream #0:1: Audio: aac, 44100 Hz, stereo\n";
  struct {
    std::string_view streams;
    bool video;
    bool audio;
  } cases[] = {
      {"[info]   Stream #0:0: Video: h264 (High), yuv420p(progressive), 64x48, 30 fps\n"
       "[info]   Stream #0:1(eng): Audio: aac (LC), 44100 Hz, stereo, fltp\n",
       true, true},
      {"[info]   Stream #0:0[0x100]: Video: h264, yuv420p, 64x48\n", true, false},
      // A cover picture is no video.
      {"[info]   Stream #0:0: Audio: mp3, 44100 Hz, stereo, fltp, 128 kb/s\n"
       "[info]   Stream #0:1: Video: mjpeg (Baseline), yuvj420p, 300x300, 90k tbn (attached pic)\n",
       false, true},
      // Tags stand deeper than streams, whatever they say; a line at another level is no part.
      {"[info]   Stream #0:0: Audio: opus, 48000 Hz, stereo, fltp\n"
       "[info]     Metadata:\n"
       "[info]       title           :   Stream #0:1: Video: h264\n"
       "[warning]   Stream #0:1: Video: h264\n",
       false, true},
      {"[info]   Stream #0:0: Subtitle: subrip\n", false, false},
  };
  for (const auto& c : cases) {
    const std::string log = std::string(head) + std::string(c.streams) + std::string(tail);
    InputStreamsReader reader;
    // `line_number` ends as the number of lines in the log. With two stream lines that is 2 + 2 +
    // 5 = 9, and the mapping line, first of the five in `tail`, is the 5th: 9 - 4.
    size_t complete_at = 0, line_number = 0;
    for (size_t at = 0; at < log.size();) {
      // The log ends with a newline, so the search finds one for each line and `feed + 1` lands on
      // the next line or the end.
      const size_t feed = log.find('\n', at);
      ++line_number;
      if (reader.read(read_ffmpeg_log_line(std::string_view(log).substr(at, feed - at))) &&
          complete_at == 0) {
        // Later calls return true as well, so only the first is recorded.
        complete_at = line_number;
      }
      at = feed + 1;
    }
    EXPECT_EQ(reader.has_video(), c.video) << c.streams;
    EXPECT_EQ(reader.has_audio(), c.audio) << c.streams;
    // Complete at "Stream mapping:", before the output's streams.
    EXPECT_EQ(complete_at, line_number - 4) << c.streams;
  }
}

}  // namespace
}  // namespace tovik::media_internal
