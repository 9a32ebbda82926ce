// A 60-second 720p clip (test picture and a tone, made here) converted to mp4, webm and mp3:
// run_ffmpeg, our runner (progress read line by line, standard error drained, cancellation
// watched), beside bare ffmpeg started with exactly the same arguments, in one run. Goal: our
// runner's time at most 1.02 times bare ffmpeg's. Each side runs `--rounds` times (default 2),
// alternating, and the best time of each counts. The whole convert_media (with its probe) is
// timed too, for information, and so is the CPU time our own process spends while ffmpeg runs,
// which other load on the machine does not blur. `--seconds N` makes a shorter clip.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/external/program_finder.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/encoder_set.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/media_conversion.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

// The arguments convert_media gives run_ffmpeg for a movie source with sound.
std::vector<std::string> conversion_args(const fs::path& source, Format target,
                                         const fs::path& output) {
  std::vector<std::string> args = {"-i", source.string()};
  bool video = format_family(target) == Family::movie;
  if (video) {
    auto [option, graph] = video_filter_args(target, std::nullopt);
    args.push_back(option);
    args.push_back(graph);
  } else {
    args.insert(args.end(), {"-map", "0:a:0"});
  }
  for (auto& a : encoder_args(target, video, std::nullopt))
    args.push_back(a);
  args.push_back(output.string());
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  int clip_seconds = 60;
  int rounds = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) clip_seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  if (!ffmpeg) {
    std::printf("bench_media: ffmpeg is not installed; nothing to compare\n");
    return 0;
  }

  bench::Scratch scratch;
  fs::path source = scratch / "clip.mkv";
  std::printf("making a %d s 1280x720 clip...\n", clip_seconds);
  std::fflush(stdout);
  bench::run(fmt::format(
      "{} -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=1280x720:rate=30:"
      "duration={} -f lavfi -i sine=frequency=440:duration={} -c:v libx264 -preset ultrafast "
      "-crf 18 -c:a aac {}",
      bench::quoted(ffmpeg->string()), clip_seconds, clip_seconds, bench::quoted(source.string())));

  // The encoder listing is asked once per process; it is not part of a conversion's cost.
  (void)available_encoders(*ffmpeg);
  TaskContext context = standalone_context({});

  for (Format target : {Format::mp4, Format::webm, Format::mp3}) {
    std::string ext(format_extension(target));
    double best_ours = 1e300, best_bare = 1e300, best_whole = 1e300, own_cpu = 0;
    for (int r = 0; r < rounds; ++r) {
      fs::path bare_out = scratch / ("bare." + ext);
      fs::path ours_out = scratch / ("ours." + ext);
      fs::path whole_out = scratch / ("whole." + ext);
      std::vector<std::string> bare_args(std::begin(kFfmpegLeadingArgs),
                                         std::end(kFfmpegLeadingArgs));
      for (auto& a : conversion_args(source, target, bare_out))
        bare_args.push_back(a);
      best_bare = std::min(
          best_bare, bench::seconds([&] { bench::run(bench::command_line(*ffmpeg, bare_args)); }));
      double cpu_before = bench::own_cpu_seconds();
      best_ours =
          std::min(best_ours, bench::seconds([&] {
                     auto done = run_ffmpeg(conversion_args(source, target, ours_out), context,
                                            clip_seconds);
                     if (!done) {
                       std::fprintf(stderr, "run_ffmpeg: %s\n", error_text(done.error()).c_str());
                       std::exit(1);
                     }
                   }));
      own_cpu = std::max(own_cpu, bench::own_cpu_seconds() - cpu_before);
      best_whole = std::min(
          best_whole, bench::seconds([&] {
            auto done = convert_media(source, whole_out, Format::mkv, target, context);
            if (!done) {
              std::fprintf(stderr, "convert_media: %s\n", error_text(done.error()).c_str());
              std::exit(1);
            }
          }));
      for (const auto& p : {bare_out, ours_out, whole_out})
        fs::remove(p);
    }
    double ratio = best_ours / best_bare;
    std::printf(
        "%s: bare ffmpeg %.2f s, run_ffmpeg %.2f s (overhead %+.1f %%; the runner's own CPU "
        "%.3f s = %.2f %% of bare), convert_media with probe %.2f s\n",
        ext.c_str(), best_bare, best_ours, (ratio - 1) * 100, own_cpu, own_cpu / best_bare * 100,
        best_whole);
    bool met = ratio <= 1.02;
    bench::report_ratio(("run_ffmpeg to " + ext).c_str(), ratio, "<= 1.02", met);
    std::fflush(stdout);
  }
  return 0;
}
