#include "core/media/internal/ffmpeg_log.hpp"

#include <array>

#include "core/text/white_space.hpp"

namespace tovik::media_internal {

namespace {

constexpr std::array<std::string_view, 9> kLevels = {
    "quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug", "trace"};

// The level that `name` spells, as a text that outlives the line.
std::string_view level_named(std::string_view name) {
  for (std::string_view level : kLevels) {
    if (level == name) return level;
  }
  return {};
}

}  // namespace

FfmpegLogLine read_ffmpeg_log_line(std::string_view line) {
  size_t at = 0;
  // The part that speaks names itself and, where it has one, its parent before the level.
  for (int prefixes = 0; prefixes <= 2 && at < line.size() && line[at] == '['; ++prefixes) {
    const size_t close = line.find("] ", at);
    if (close == std::string_view::npos) break;
    const std::string_view name = line.substr(at + 1, close - at - 1);
    if (std::string_view level = level_named(name); !level.empty()) {
      std::string text(line.substr(0, at));
      text += line.substr(close + 2);
      return {level, std::move(text)};
    }
    if (name.find(" @ ") == std::string_view::npos) break;
    at = close + 2;
  }
  return {{}, std::string(line)};
}

bool shown_at_error_level(std::string_view level) {
  return level == "error" || level == "fatal" || level == "panic";
}

bool FailureReason::sums_up(std::string_view line) {
  line = trim_white_space(line);
  return line.ends_with("--") || line.starts_with("Error initializing output stream") ||
         line.starts_with("Could not write header for output file");
}

void FailureReason::read(std::string_view line) {
  if (trim_white_space(line).empty() || sums_up(line)) return;
  // The part that speaks is named by an address that means nothing to the user.
  size_t at = 0;
  while (at < line.size() && line[at] == '[') {
    const size_t close = line.find("] ", at);
    if (close == std::string_view::npos ||
        line.substr(at, close - at).find(" @ 0x") == std::string_view::npos) {
      break;
    }
    at = close + 2;
  }
  reason_ = trim_white_space(line.substr(at));
}

bool InputStreamsReader::read(const FfmpegLogLine& line) {
  if (complete_ || line.level != "info") return complete_;
  const std::string_view text = line.text;
  if (text == "Stream mapping:") {
    complete_ = true;
  } else if (text.starts_with("  Stream #0:")) {
    // Two spaces exactly: the stream lines of the description. Metadata lines stand deeper, so
    // no tag's name or value can pass for a stream; the streams of the output, described
    // later in the same words, come after the end.
    if (text.find(": Video: ") != std::string_view::npos &&
        text.find(" (attached pic)") == std::string_view::npos) {
      has_video_ = true;
    }
    if (text.find(": Audio: ") != std::string_view::npos) has_audio_ = true;
  }
  return complete_;
}

}  // namespace tovik::media_internal
