// A 60-second 720p clip (test picture and a tone, made here) converted to mp4, webm and mp3:
// run_ffmpeg, our runner (progress read line by line, standard error drained, cancellation
// watched), beside bare ffmpeg started with exactly the same arguments, in one run. Goal: our
// runner's time at most 1.02 times bare ffmpeg's. Each side runs `--rounds` times (default 5),
// alternating, and the median of the ratios taken round by round counts. The whole convert_media
// (with its probe) is timed too, for information, and so is the CPU time our own process spends
// while ffmpeg runs, which other load on the machine does not blur. `--seconds N` makes a shorter
// clip.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/ffmpeg_comparison.hpp"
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
  int rounds = 5;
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
  fs::path source = bench::make_test_clip(*ffmpeg, scratch, "1280x720", clip_seconds);

  // The encoder listing is asked once per process; it is not part of a conversion's cost.
  (void)available_encoders(*ffmpeg);
  TaskContext context = standalone_context({});

  for (Format target : {Format::mp4, Format::webm, Format::mp3}) {
    std::string ext(format_extension(target));
    bench::compare_with_bare(
        *ffmpeg, scratch, context,
        {ext, ext, [&](const fs::path& output) { return conversion_args(source, target, output); },
         [&](const fs::path& output) {
           return convert_media(source, output, Format::mkv, target, context);
         },
         "convert_media with probe", static_cast<double>(clip_seconds)},
        rounds);
  }
  return 0;
}
