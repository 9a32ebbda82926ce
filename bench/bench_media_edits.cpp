// A 30-second 1080p clip (test picture and a tone, made here) trimmed to its middle 20 seconds,
// and compressed at the medium level, each as the user starts it beside bare ffmpeg given exactly
// the arguments the tool hands run_ffmpeg: ours is one headless host process that receives the
// page's `run_tool` command and ends once the job has (the trim's probe, the publish of its
// result and start-up included), the peer one ffmpeg process writing the same container. Goal:
// ours at most 1.05 times bare ffmpeg's wall time, as the median of alternated pairs.
// `--seconds N` makes a shorter clip; `--row trim` or `--row compression` runs that row alone.
#include <algorithm>
#include <cstdio>
#include <cstring>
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

// `args` followed by the even-size scale and the Matroska encoding: what both tools end with for
// a movie in the source's own container (compression's scale without a largest height is the
// same filter).
std::vector<std::string> with_encoding(std::vector<std::string> args, std::optional<Squeeze> level,
                                       const fs::path& output) {
  auto [option, graph] = video_filter_args(Format::mkv, std::nullopt);
  args.push_back(option);
  args.push_back(graph);
  for (auto& a : encoder_args(Format::mkv, true, level))
    args.push_back(a);
  args.push_back(output.string());
  return args;
}

std::string run_tool(const nlohmann::json& request) {
  return nlohmann::json{{"id", 1}, {"cmd", "run_tool"}, {"args", {{"request", request}}}}.dump();
}

}  // namespace

int main(int argc, char** argv) {
  int clip_seconds = 30;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) clip_seconds = std::max(3, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--row") == 0) only = argv[i + 1];
  }
  auto ffmpeg = find_program("ffmpeg", std::nullopt);
  if (!ffmpeg || !find_program("ffprobe", std::nullopt)) {
    std::printf("bench_media_edits: ffmpeg and ffprobe are not installed; nothing to compare\n");
    return 0;
  }

  bench::Scratch scratch;
  const fs::path source = bench::make_test_clip(*ffmpeg, scratch, "1920x1080", clip_seconds);
  const double start = clip_seconds / 6.0, end = clip_seconds * 5.0 / 6.0;

  if (only.empty() || only == "trim") {
    bench::compare_whole_with_bare(
        *ffmpeg, scratch, "the trim", "mkv",
        [&](const fs::path& output) {
          return with_encoding({"-ss", fmt::format("{:.3f}", start), "-t",
                                fmt::format("{:.3f}", end - start), "-i", source.string()},
                               std::nullopt, output);
        },
        [&](const fs::path&) {
          return run_tool(
              {{"tool", "trimVideo"}, {"file", source.string()}, {"start", start}, {"end", end}});
        });
  }
  if (only.empty() || only == "compression") {
    bench::compare_whole_with_bare(
        *ffmpeg, scratch, "the compression", "mkv",
        [&](const fs::path& output) {
          return with_encoding({"-i", source.string()}, Squeeze::medium, output);
        },
        [&](const fs::path&) {
          return run_tool({{"tool", "compress"}, {"files", {source.string()}}});
        },
        R"("squeeze":"medium")");
  }
  return 0;
}
