// A 30-second 1080p clip (test picture and a tone, made here) trimmed to its middle 20 seconds
// and compressed at the medium level: run_ffmpeg, our runner, beside bare ffmpeg started with
// exactly the same arguments, in one run. Goal: our runner's time at most 1.02 times bare
// ffmpeg's. Each side runs `--rounds` times (default 2), alternating, and the best time of each
// counts. The whole operations (trim_media and compress_media, with their probe and the publish
// of the result) are timed too, for information, and so is the CPU time our own process spends
// while ffmpeg runs. `--seconds N` makes a shorter clip.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/external/program_finder.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/encoder_set.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/media_compression.hpp"
#include "core/media/media_edits.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

struct Operation {
  std::string name;
  // The arguments the operation hands run_ffmpeg, ending with `output`.
  std::function<std::vector<std::string>(const fs::path& output)> args;
  // The whole operation.
  std::function<Result<void>(const fs::path& output)> whole;
  double duration;
};

// `args` followed by the even-size scale and the mp4 encoding: what both operations end with
// for a movie (compression's scale without a largest height is the same filter).
std::vector<std::string> with_encoding(std::vector<std::string> args, std::optional<Squeeze> level,
                                       const fs::path& output) {
  auto [option, graph] = video_filter_args(Format::mp4, std::nullopt);
  args.push_back(option);
  args.push_back(graph);
  for (auto& a : encoder_args(Format::mp4, true, level))
    args.push_back(a);
  args.push_back(output.string());
  return args;
}

void check(const Result<void>& done, const std::string& what) {
  if (!done) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), error_text(done.error()).c_str());
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int clip_seconds = 30;
  int rounds = 2;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) clip_seconds = std::max(3, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::max(1, std::atoi(argv[i + 1]));
  }
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  if (!ffmpeg || !find_program("ffprobe", std::nullopt)) {
    std::printf("bench_media_edits: ffmpeg and ffprobe are not installed; nothing to compare\n");
    return 0;
  }

  bench::Scratch scratch;
  fs::path source = scratch / "clip.mkv";
  std::printf("making a %d s 1920x1080 clip...\n", clip_seconds);
  std::fflush(stdout);
  bench::run(fmt::format(
      "{} -hide_banner -loglevel error -nostdin -f lavfi -i testsrc2=size=1920x1080:rate=30:"
      "duration={} -f lavfi -i sine=frequency=440:duration={} -c:v libx264 -preset ultrafast "
      "-crf 18 -c:a aac {}",
      bench::quoted(ffmpeg->string()), clip_seconds, clip_seconds, bench::quoted(source.string())));

  // The encoder listing is asked once per process; it is not part of an operation's cost.
  (void)available_encoders(*ffmpeg);
  OutputSettings settings;
  settings.squeeze = Squeeze::medium;
  TaskContext context = standalone_context(settings);
  const double start = clip_seconds / 6.0, end = clip_seconds * 5.0 / 6.0;

  std::vector<Operation> operations = {
      {"trim",
       [&](const fs::path& output) {
         return with_encoding({"-ss", fmt::format("{:.3f}", start), "-t",
                               fmt::format("{:.3f}", end - start), "-i", source.string()},
                              std::nullopt, output);
       },
       [&](const fs::path& output) {
         return trim_media(source, output, start, end, 0, 0, context);
       },
       end - start},
      {"compression",
       [&](const fs::path& output) {
         return with_encoding({"-i", source.string()}, Squeeze::medium, output);
       },
       [&](const fs::path& output) {
         return compress_media(source, output, std::nullopt, context);
       },
       static_cast<double>(clip_seconds)},
  };

  for (const auto& op : operations) {
    double best_ours = 1e300, best_bare = 1e300, best_whole = 1e300, own_cpu = 0;
    for (int r = 0; r < rounds; ++r) {
      fs::path bare_out = scratch / "bare.mp4";
      fs::path ours_out = scratch / "ours.mp4";
      fs::path whole_out = scratch / "whole.mp4";
      std::vector<std::string> bare_args(std::begin(kFfmpegLeadingArgs),
                                         std::end(kFfmpegLeadingArgs));
      for (auto& a : op.args(bare_out))
        bare_args.push_back(a);
      best_bare = std::min(
          best_bare, bench::seconds([&] { bench::run(bench::command_line(*ffmpeg, bare_args)); }));
      double cpu_before = bench::own_cpu_seconds();
      best_ours =
          std::min(best_ours, bench::seconds([&] {
                     check(run_ffmpeg(op.args(ours_out), context, op.duration), "run_ffmpeg");
                   }));
      own_cpu = std::max(own_cpu, bench::own_cpu_seconds() - cpu_before);
      best_whole =
          std::min(best_whole, bench::seconds([&] { check(op.whole(whole_out), op.name); }));
      for (const auto& p : {bare_out, ours_out, whole_out})
        fs::remove(p);
    }
    double ratio = best_ours / best_bare;
    std::printf(
        "%s: bare ffmpeg %.2f s, run_ffmpeg %.2f s (overhead %+.1f %%; the runner's own CPU "
        "%.3f s = %.2f %% of bare), the whole operation with probe and publish %.2f s (%+.1f %%)\n",
        op.name.c_str(), best_bare, best_ours, (ratio - 1) * 100, own_cpu,
        own_cpu / best_bare * 100, best_whole, (best_whole / best_bare - 1) * 100);
    bench::report_ratio(("run_ffmpeg for the " + op.name).c_str(), ratio, "<= 1.02", ratio <= 1.02);
    std::fflush(stdout);
  }
  return 0;
}
