// Media conversions as the user starts them, each beside bare ffmpeg given exactly the arguments
// our conversion hands it: ours is one headless host process that receives the page's `convert`
// command and ends once the job has (probe, encoder listing and start-up included), the peer one
// ffmpeg process. A 60-second WAV to MP3, and a 60-second 720p clip (test picture and a tone,
// made here) to mp4, webm and mp3. Goal: ours at most 1.05 times bare ffmpeg's wall time, as the
// median of 5 alternated pairs. The host's own start and end, with no command, are timed first,
// since every row of ours carries them. `--seconds N` makes shorter sources; `--rows N` runs the
// first N rows alone (1: the WAV), `--row N` row N alone (4: mkv to mp3).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/ffmpeg_comparison.hpp"
#include "core/external/program_finder.hpp"
#include "core/media/encoder_args.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

// The arguments convert_media gives run_ffmpeg for a source with sound (and a picture for a
// movie target).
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
  for (auto& a : sound_filter_args(target, std::nullopt))
    args.push_back(a);
  for (auto& a : encoder_args(target, video, std::nullopt))
    args.push_back(a);
  args.push_back(output.string());
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  int clip_seconds = 60;
  size_t most_rows = 4;
  size_t only_row = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) clip_seconds = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--rows") == 0) most_rows = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--row") == 0) only_row = std::max(1, std::atoi(argv[i + 1]));
  }
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  if (!ffmpeg) {
    std::printf("bench_media: ffmpeg is not installed; nothing to compare\n");
    return 0;
  }
  bench::Scratch scratch;
  const fs::path wav = scratch / "sound.wav";
  bench::run(
      fmt::format("{} -hide_banner -loglevel error -nostdin -f lavfi -i "
                  "sine=frequency=440:duration={} -ac 2 -ar 44100 {}",
                  bench::quoted(ffmpeg->string()), clip_seconds, bench::quoted(wav.string())));
  if (only_row > 0) most_rows = std::max(most_rows, only_row);
  const fs::path clip = most_rows > 1 && only_row != 1
                            ? bench::make_test_clip(*ffmpeg, scratch, "1280x720", clip_seconds)
                            : scratch / "clip.mkv";

  // What every row of ours carries before and after ffmpeg's own run: the host started, its
  // libraries loaded, nothing done and its end.
  {
    const fs::path idle = bench::headless_folder(scratch / "idle", 1);
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i)
      runs.push_back(bench::process_seconds(bench::headless_command(idle, {})));
    std::sort(runs.begin(), runs.end());
    std::printf(
        "the headless host alone, started and ended with no command: median %.3f s "
        "(%.3f to %.3f)\n",
        runs[2], runs.front(), runs.back());
  }

  struct Row {
    fs::path source;
    Format target;
  } rows[] = {{wav, Format::mp3}, {clip, Format::mp4}, {clip, Format::webm}, {clip, Format::mp3}};
  size_t row_number = 0;
  for (const Row& row : std::span(rows).first(std::min(most_rows, std::size(rows)))) {
    if (only_row > 0 && ++row_number != only_row) continue;
    std::string ext(format_extension(row.target));
    bench::compare_whole_with_bare(
        *ffmpeg, scratch, fmt::format("{} to {}", row.source.extension().string().substr(1), ext),
        ext,
        [&](const fs::path& output) { return conversion_args(row.source, row.target, output); },
        [&](const fs::path&) {
          return nlohmann::json{{"id", 1},
                                {"cmd", "convert"},
                                {"args", {{"files", {row.source.string()}}, {"target", ext}}}}
              .dump();
        });
  }
  return 0;
}
