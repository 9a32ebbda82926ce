// Test support: the installed ffmpeg and ffprobe, and tiny clips made with them (lavfi test
// pictures and tones) in a scratch folder. Tests that need them skip when ffmpeg or ffprobe is
// not installed. Not used by the engine; one object per test, not shared between threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/base/task_context.hpp"
#include "core/external/program_finder.hpp"
#include "core/external/program_runner.hpp"
#include "core/external/testing/folders_platform.hpp"
#include "core/media/media_probe.hpp"

namespace tovik::testing {

class RealClips {
 public:
  RealClips()
      : ffmpeg_(find_program("ffmpeg", std::nullopt)),
        installed_(ffmpeg_ && find_program("ffprobe", std::nullopt)) {}

  bool installed() const { return installed_; }
  const ScratchFolder& folder() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_.path() / name; }

  // Runs ffmpeg quietly with `args` and `name` in the folder as its output; gives that path.
  std::filesystem::path make(const std::string& name, std::vector<std::string> args) const {
    args.insert(args.begin(), {"-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    std::filesystem::path out = dir_.path() / name;
    args.push_back(out.string());
    auto run = capture_program(*ffmpeg_, args, {});
    EXPECT_TRUE(run && run->exit.code == 0) << name << ": " << (run ? run->stderr_bytes : "");
    return out;
  }

  // A clip of `seconds` with a 160x120 test picture at 10 frames a second and a 440 Hz tone.
  std::filesystem::path movie(const std::string& name, double seconds) const {
    std::string d = fmt::format("{}", seconds);
    return make(name, {"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10:duration=" + d, "-f",
                       "lavfi", "-i", "sine=frequency=440:duration=" + d, "-c:v", "libx264",
                       "-preset", "ultrafast", "-c:a", "aac"});
  }
  std::filesystem::path tone(const std::string& name, double seconds) const {
    return make(name,
                {"-f", "lavfi", "-i", "sine=frequency=440:duration=" + fmt::format("{}", seconds)});
  }

  static MediaInfo probe(const std::filesystem::path& file) {
    auto info = probe_media(file, standalone_context({}));
    EXPECT_TRUE(info.has_value()) << file << ": " << error_text(info.error());
    return info ? *info : MediaInfo{};
  }

  // One value ffprobe reports of the first stream of `kind` ("v" or "a"): "r_frame_rate",
  // "codec_name", ...
  std::string stream_value(const std::filesystem::path& file, const std::string& kind,
                           const std::string& key) const {
    auto ffprobe = find_program("ffprobe", std::nullopt);
    std::vector<std::string> args = {"-v",
                                     "error",
                                     "-select_streams",
                                     kind + ":0",
                                     "-show_entries",
                                     "stream=" + key,
                                     "-of",
                                     "default=noprint_wrappers=1:nokey=1",
                                     file.string()};
    auto run = capture_program(*ffprobe, args, {});
    if (!run) return "";
    std::string out = run->stdout_bytes;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
      out.pop_back();
    return out;
  }

  // The mean volume in dB of `length` seconds of sound from `start`.
  double mean_volume(const std::filesystem::path& file, double start, double length) const {
    std::vector<std::string> args = {"-hide_banner",
                                     "-nostdin",
                                     "-ss",
                                     fmt::format("{}", start),
                                     "-t",
                                     fmt::format("{}", length),
                                     "-i",
                                     file.string(),
                                     "-af",
                                     "volumedetect",
                                     "-f",
                                     "null",
                                     "-"};
    auto run = capture_program(*ffmpeg_, args, {});
    if (!run) return 0;
    auto at = run->stderr_bytes.find("mean_volume: ");
    if (at == std::string::npos) return 0;
    return std::stod(run->stderr_bytes.substr(at + 13));
  }

 private:
  std::optional<std::filesystem::path> ffmpeg_;
  bool installed_;
  ScratchFolder dir_;
};

}  // namespace tovik::testing
