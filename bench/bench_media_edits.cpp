// A 30-second 1080p clip (test picture and a tone, made here) trimmed to its middle 20 seconds
// and compressed at the medium level: run_ffmpeg, our runner, beside bare ffmpeg started with
// exactly the same arguments, in one run. Goal: our runner's time at most 1.02 times bare
// ffmpeg's. Each side runs `--rounds` times (default 5), alternating, and the median of the
// ratios taken round by round counts. The whole operations (trim_media and compress_media, with
// their probe and the publish of the result) are timed too, for information, and so is the CPU time
// our own process spends while ffmpeg runs. `--seconds N` makes a shorter clip.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/ffmpeg_comparison.hpp"
#include "core/external/program_finder.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/encoder_set.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/media_compression.hpp"
#include "core/media/media_edits.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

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

}  // namespace

int main(int argc, char** argv) {
  int clip_seconds = 30;
  int rounds = 5;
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
  fs::path source = bench::make_test_clip(*ffmpeg, scratch, "1920x1080", clip_seconds);

  // The encoder listing is asked once per process; it is not part of an operation's cost.
  (void)available_encoders(*ffmpeg);
  OutputSettings settings;
  settings.squeeze = Squeeze::medium;
  TaskContext context = standalone_context(settings);
  const double start = clip_seconds / 6.0, end = clip_seconds * 5.0 / 6.0;
  const std::string whole = "the whole operation with probe and publish";

  bench::compare_with_bare(*ffmpeg, scratch, context,
                           {"the trim", "mp4",
                            [&](const fs::path& output) {
                              return with_encoding(
                                  {"-ss", fmt::format("{:.3f}", start), "-t",
                                   fmt::format("{:.3f}", end - start), "-i", source.string()},
                                  std::nullopt, output);
                            },
                            [&](const fs::path& output) {
                              return trim_media(source, output, start, end, 0, 0, context);
                            },
                            whole, end - start},
                           rounds);
  bench::compare_with_bare(
      *ffmpeg, scratch, context,
      {"the compression", "mp4",
       [&](const fs::path& output) {
         return with_encoding({"-i", source.string()}, Squeeze::medium, output);
       },
       [&](const fs::path& output) {
         return compress_media(source, output, std::nullopt, context);
       },
       whole, static_cast<double>(clip_seconds)},
      rounds);
  return 0;
}
