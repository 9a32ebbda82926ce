#include "core/media/internal/ffmpeg_log.hpp"

#include <gtest/gtest.h>

namespace tovik::media_internal {
namespace {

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

}  // namespace
}  // namespace tovik::media_internal
