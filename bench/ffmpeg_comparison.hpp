// Timing a media operation's ffmpeg run three ways in one process: bare ffmpeg started by the
// shell with the operation's exact arguments, the same arguments through run_ffmpeg (our
// runner: progress read line by line, standard error drained, cancellation watched), and the
// whole operation (with its probe and the publish of its result). Rounds alternate between the
// three; the ratio of run_ffmpeg to bare ffmpeg is taken round by round and its median judged,
// and the best time of each is printed. The CPU time our own process spends while run_ffmpeg
// waits is reported too, since other load on the machine does not blur it.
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
#include "core/base/task_context.hpp"
#include "core/media/ffmpeg_runner.hpp"

namespace tovik::bench {

struct FfmpegComparison {
  // What the lines name: "mp4", "trim", ...
  std::string name;
  // The outputs' extension, which ffmpeg reads to choose the container.
  std::string extension;
  // The arguments the operation hands run_ffmpeg, ending with `output`.
  std::function<std::vector<std::string>(const std::filesystem::path& output)> args;
  // The whole operation writing `output`, and how the line names it.
  std::function<Result<void>(const std::filesystem::path& output)> whole;
  std::string whole_name;
  // The output's length in seconds, for progress.
  double duration = 0;
};

inline void exit_on_failure(const Result<void>& done, const std::string& what) {
  if (!done) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), error_text(done.error()).c_str());
    std::exit(1);
  }
}

// Prints the three times and the verdict on run_ffmpeg's ratio to bare ffmpeg (goal 1.02).
inline void compare_with_bare(const std::filesystem::path& ffmpeg, const Scratch& scratch,
                              const TaskContext& context, const FfmpegComparison& c, int rounds) {
  double best_ours = 1e300, best_bare = 1e300, best_whole = 1e300, own_cpu = 0;
  PairedRatios ratios;
  for (int r = 0; r < rounds; ++r) {
    std::filesystem::path bare_out = scratch / ("bare." + c.extension);
    std::filesystem::path ours_out = scratch / ("ours." + c.extension);
    std::filesystem::path whole_out = scratch / ("whole." + c.extension);
    std::vector<std::string> bare_args(std::begin(kFfmpegLeadingArgs),
                                       std::end(kFfmpegLeadingArgs));
    for (auto& a : c.args(bare_out))
      bare_args.push_back(a);
    const double bare = seconds([&] { run(command_line(ffmpeg, bare_args)); });
    double cpu_before = own_cpu_seconds();
    const double ours = seconds(
        [&] { exit_on_failure(run_ffmpeg(c.args(ours_out), context, c.duration), "run_ffmpeg"); });
    ratios.ratios.push_back(ours / bare);
    best_bare = std::min(best_bare, bare);
    best_ours = std::min(best_ours, ours);
    own_cpu = std::max(own_cpu, own_cpu_seconds() - cpu_before);
    best_whole =
        std::min(best_whole, seconds([&] { exit_on_failure(c.whole(whole_out), c.whole_name); }));
    for (const auto& p : {bare_out, ours_out, whole_out})
      std::filesystem::remove(p);
  }
  const double ratio = ratios.median();
  std::printf(
      "%s: best bare ffmpeg %.2f s, run_ffmpeg %.2f s (median overhead %+.1f %%; the runner's own "
      "CPU %.3f s = %.2f %% of bare), %s %.2f s\n",
      c.name.c_str(), best_bare, best_ours, (ratio - 1) * 100, own_cpu, own_cpu / best_bare * 100,
      c.whole_name.c_str(), best_whole);
  report_paired(fmt::format("run_ffmpeg for {}", c.name).c_str(), ratios, "<= 1.02", ratio <= 1.02);
  std::fflush(stdout);
}

#ifdef TOVIK_HEADLESS_PROGRAM
// The whole-process comparison: ours is one headless host process given `command` (the page's
// command, as JSON text, for an output written into the folder it is given), the peer one bare
// ffmpeg process with `args` (the arguments our operation hands run_ffmpeg, ending with the
// output); 5 pairs alternated, the median ratio of wall times judged (goal 1.05). What each
// wrote is checked to exist.
inline void compare_whole_with_bare(
    const std::filesystem::path& ffmpeg, const Scratch& scratch, const std::string& name,
    const std::string& extension,
    const std::function<std::vector<std::string>(const std::filesystem::path&)>& args,
    const std::function<std::string(const std::filesystem::path&)>& command) {
  int run_number = 0;
  double best_ours = 1e300, best_bare = 1e300;
  auto ours = [&] {
    const auto folder = headless_folder(scratch / fmt::format("ours-{}", run_number++), 1);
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
  const PairedRatios ratios = compare_alternating(5, ours, bare);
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
