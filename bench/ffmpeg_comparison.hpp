// Timing a media operation as the user starts it beside bare ffmpeg given exactly the arguments
// the operation hands run_ffmpeg, each a whole process, and making the clips they work on.
//
// Benchmarks run single-threaded from main; nothing here is meant for concurrent use.
#pragma once

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/media/ffmpeg_runner.hpp"

namespace tovik::bench {

#ifdef TOVIK_HEADLESS_PROGRAM
// The whole-process comparison: ours is one headless host process given `command` (the page's
// command, as JSON text, for an output written into the folder it is given), the peer one bare
// ffmpeg process with `args` (the arguments our operation hands run_ffmpeg, ending with the
// output); pairs alternated after one uncounted pair, the median ratio of wall times judged
// (goal 1.05). A row whose pair takes under two seconds runs 15 pairs, not 5: the machine's
// noise is a larger share of a short run, and 5 pairs of a 0.4 s run left medians 0.2 apart
// from one run of the benchmark to the next. What each wrote is checked to exist. `settings`
// adds to the host's settings (headless_folder's `more`).
inline void compare_whole_with_bare(
    const std::filesystem::path& ffmpeg, const Scratch& scratch, const std::string& name,
    const std::string& extension,
    const std::function<std::vector<std::string>(const std::filesystem::path&)>& args,
    const std::function<std::string(const std::filesystem::path&)>& command,
    const std::string& settings = "") {
  int run_number = 0;
  double best_ours = 1e300, best_bare = 1e300;
  auto ours = [&] {
    const auto folder =
        headless_folder(scratch / fmt::format("ours-{}", run_number++), 1, settings);
    const double s = process_seconds(headless_command(folder, {command(folder / "out")}));
    if (std::filesystem::is_empty(folder / "out")) {
      std::fprintf(stderr, "%s: the headless host wrote nothing\n", name.c_str());
      std::exit(1);
    }
    best_ours = std::min(best_ours, s);
    return s;
  };
  auto bare = [&] {
    const auto output = scratch / fmt::format("bare-{}.{}", run_number++, extension);
    std::vector<std::string> all(std::begin(kFfmpegLeadingArgs), std::end(kFfmpegLeadingArgs));
    for (auto& a : args(output))
      all.push_back(a);
    const double s = process_seconds(command_line(ffmpeg, all));
    if (!std::filesystem::exists(output)) std::exit(1);
    best_bare = std::min(best_bare, s);
    return s;
  };
  const double warm_pair = ours() + bare();
  best_ours = best_bare = 1e300;
  const PairedRatios ratios = compare_alternating(warm_pair < 2.0 ? 15 : 5, ours, bare);
  std::printf("%s: best headless host %.2f s, best bare ffmpeg %.2f s\n", name.c_str(), best_ours,
              best_bare);
  report_paired(fmt::format("whole process, ours / bare ffmpeg, {}", name).c_str(), ratios,
                "<= 1.05", ratios.median() <= 1.05);
  std::fflush(stdout);
}
#endif

// Makes a clip of `seconds` with a moving test picture of `size` ("1920x1080") at 30 frames a
// second and a 440 Hz tone, H.264 and AAC in Matroska, and gives its path.
inline std::filesystem::path make_test_clip(const std::filesystem::path& ffmpeg,
                                            const Scratch& scratch, const std::string& size,
                                            int seconds) {
  std::filesystem::path clip = scratch / "clip.mkv";
  std::printf("making a %d s %s clip...\n", seconds, size.c_str());
  std::fflush(stdout);
  run(fmt::format(
      "{} -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size={}:rate=30:"
      "duration={} -f lavfi -i sine=frequency=440:duration={} -c:v libx264 -preset ultrafast "
      "-crf 18 -c:a aac {}",
      quoted(ffmpeg.string()), size, seconds, seconds, quoted(clip.string())));
  return clip;
}

}  // namespace tovik::bench
