// PDF structure work, whole process against whole process: counting the pages of a 3000-page PDF
// beside `qpdf --show-npages`, merging 50 PDFs of 10 pages beside `qpdf --empty --pages`
// (streams copied as they are stored on both sides, as our writer does), and splitting a
// 500-page PDF into a folder of one-page PDFs beside `qpdf --split-pages` (ours makes the folder
// durable before publishing it; qpdf syncs nothing). Our side is this same executable started
// again with a task ("count FILE", "merge OUTPUT SOURCE...", "split SOURCE"), so both sides
// pay for starting a process, loading their libraries and reading the files. The two run in
// turn, pair by pair; each pair's ratio is of wall-clock times, and the processor times and peak
// resident sizes of the two children are printed beside it. Goals: both ratios at most 1.0, and
// the merge's peak at most twice qpdf's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.hpp"
#include "core/pdf/document_to_pdf.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/page_assembly.hpp"

extern char** environ;

using namespace tovik;

namespace {

// A PDF of `pages` pages, each a heading and a paragraph, from our document writer.
void write_pages(const std::filesystem::path& file, size_t pages) {
  std::vector<Block> blocks;
  for (size_t i = 0; i < pages; ++i) {
    if (i > 0) blocks.emplace_back(std::in_place_type<block::PageBreak>);
    blocks.emplace_back(std::in_place_type<block::Heading>, uint8_t{2},
                        Runs{plain_run(fmt::format("Page {}", i + 1))});
    blocks.emplace_back(std::in_place_type<block::Paragraph>,
                        Runs{plain_run("A short paragraph of text on every page.")});
  }
  if (auto written = document_to_pdf(blocks, file, standalone_context({})); !written) {
    std::fprintf(stderr, "document_to_pdf failed: %s\n", error_text(written.error()).c_str());
    std::exit(1);
  }
}

// The tasks this executable runs as the process being timed, and the making of its files (in a
// process of its own too, so that the benchmark's process stays small: a child's peak resident
// size counts its parent's pages at the fork).
int run_task(int argc, char** argv) {
  const std::string task = argv[1];
  if (task == "count" && argc == 3) {
    auto count = pdf_page_count(argv[2]);
    if (!count) {
      std::fprintf(stderr, "%s\n", error_text(count.error()).c_str());
      return 1;
    }
    std::printf("%zu\n", *count);
    return 0;
  }
  if (task == "pages" && argc == 4) {
    write_pages(argv[2], std::stoul(argv[3]));
    return 0;
  }
  if (task == "split" && argc == 3) {
    auto parts = split_pdf(argv[2], "", standalone_context({}));
    if (!parts) {
      std::fprintf(stderr, "%s\n", error_text(parts.error()).c_str());
      return 1;
    }
    std::printf("%zu\n", parts->size());
    return 0;
  }
  if (task == "merge" && argc > 3) {
    std::vector<std::filesystem::path> sources(argv + 3, argv + argc);
    auto merged = merge_pdfs(sources, argv[2]);
    if (!merged) {
      std::fprintf(stderr, "%s\n", error_text(merged.error()).c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: bench_pdf [count FILE | merge OUTPUT SOURCE... | pages FILE N]\n");
  return 2;
}

// One finished child: its wall-clock seconds, processor seconds and peak resident size.
struct Run {
  double wall = 0;
  double cpu = 0;
  long peak_kib = 0;
  std::string out;
};

// Runs `args` as a child with no input and its standard output kept, and waits for it.
Run run_child(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (::pipe(out) != 0) std::exit(1);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    std::fprintf(stderr, "couldn't start %s: %s\n", argv[0], std::strerror(spawned));
    std::exit(1);
  }
  Run run;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "failed: %s\n", args[0].c_str());
    std::exit(1);
  }
  auto s = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  run.cpu = s(usage.ru_utime) + s(usage.ru_stime);
  run.peak_kib = usage.ru_maxrss;
  return run;
}

// The two commands in turn, `pairs` times after one warm-up of each; `check` sees every pair.
struct Pairs {
  bench::PairedRatios wall, cpu;
  std::vector<long> our_peaks, peer_peaks;
};

Pairs compare(size_t pairs, const std::vector<std::string>& ours,
              const std::vector<std::string>& peer, void (*check)(const Run&, const Run&)) {
  const Run warm_ours = run_child(ours);
  const Run warm_peer = run_child(peer);
  check(warm_ours, warm_peer);
  Pairs p;
  for (size_t i = 0; i < pairs; ++i) {
    const Run a = run_child(ours);
    const Run b = run_child(peer);
    check(a, b);
    p.wall.ratios.push_back(a.wall / b.wall);
    p.cpu.ratios.push_back(a.cpu / b.cpu);
    p.our_peaks.push_back(a.peak_kib);
    p.peer_peaks.push_back(b.peak_kib);
  }
  return p;
}

long median(std::vector<long> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void report(const std::string& what, const Pairs& p, double peak_goal) {
  bench::report_paired((what + ", wall time tovik/qpdf").c_str(), p.wall, "<= 1.0",
                       p.wall.median() <= 1.0);
  std::printf("  processor time tovik/qpdf: median %.3f (spread %.3f to %.3f)\n", p.cpu.median(),
              p.cpu.lowest(), p.cpu.highest());
  const double peaks = static_cast<double>(median(p.our_peaks)) /
                       static_cast<double>(std::max(1L, median(p.peer_peaks)));
  std::printf("  peak resident size: tovik %ld KiB, qpdf %ld KiB, ratio %.2f (goal <= %.1f) %s\n",
              median(p.our_peaks), median(p.peer_peaks), peaks, peak_goal,
              peaks <= peak_goal ? "MET" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) return run_task(argc, argv);
  const std::string self = "/proc/self/exe";
  char path[4096];
  const ssize_t length = ::readlink(self.c_str(), path, sizeof path - 1);
  if (length <= 0) return 1;
  const std::string program(path, static_cast<size_t>(length));
  bench::Scratch scratch;

  constexpr size_t kPages = 3000;
  const auto pages_file = (scratch / "pages.pdf").string();
  run_child({program, "pages", pages_file, std::to_string(kPages)});
  auto counted = compare(5, {program, "count", pages_file}, {"qpdf", "--show-npages", pages_file},
                         [](const Run& a, const Run& b) {
                           if (a.out != "3000\n" || b.out != "3000\n") {
                             std::fprintf(stderr, "page counts differ: %s and %s\n", a.out.c_str(),
                                          b.out.c_str());
                             std::exit(1);
                           }
                         });
  report(fmt::format("page count of {} pages", kPages), counted, 2.0);

  constexpr size_t kSources = 50;
  std::vector<std::string> sources;
  for (size_t i = 0; i < kSources; ++i) {
    sources.push_back((scratch / fmt::format("part {}.pdf", i)).string());
    run_child({program, "pages", sources.back(), "10"});
  }
  // Each side writes a new file every run: ours never replaces one.
  static std::filesystem::path our_output, peer_output;
  our_output = scratch / "ours.pdf";
  peer_output = scratch / "theirs.pdf";
  std::vector<std::string> ours = {program, "merge", our_output.string()};
  ours.insert(ours.end(), sources.begin(), sources.end());
  std::vector<std::string> peer = {"qpdf", "--empty", "--decode-level=none", "--pages"};
  peer.insert(peer.end(), sources.begin(), sources.end());
  peer.insert(peer.end(), {"--", peer_output.string()});
  // Both outputs are counted (by qpdf, in a process of its own) and removed after every pair, so
  // the next run writes afresh.
  auto merged = compare(5, ours, peer, [](const Run&, const Run&) {
    for (const auto& output : {our_output, peer_output}) {
      if (run_child({"qpdf", "--show-npages", output.string()}).out != "500\n") {
        std::fprintf(stderr, "%s has the wrong page count\n", output.c_str());
        std::exit(1);
      }
      std::filesystem::remove(output);
    }
  });
  report(fmt::format("merge of {} PDFs of 10 pages", kSources), merged, 2.0);

  // The split's parts go beside the source on our side (the folder "doc pages") and into a
  // folder of their own on qpdf's; both are removed after every pair.
  constexpr size_t kSplitPages = 500;
  static std::filesystem::path split_source, our_parts, peer_parts;
  std::filesystem::create_directories(scratch / "split");
  split_source = scratch / "split" / "doc.pdf";
  our_parts = scratch / "split" / "doc pages";
  peer_parts = scratch / "qpdf parts";
  run_child({program, "pages", split_source.string(), std::to_string(kSplitPages)});
  std::filesystem::create_directories(peer_parts);
  auto split = compare(
      7, {program, "split", split_source.string()},
      {"qpdf", "--split-pages", split_source.string(), (peer_parts / "doc.pdf").string()},
      [](const Run& a, const Run&) {
        size_t our_count = 0, peer_count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(our_parts)) {
          (void)entry;
          ++our_count;
        }
        for (const auto& entry : std::filesystem::directory_iterator(peer_parts)) {
          (void)entry;
          ++peer_count;
        }
        if (a.out != "500\n" || our_count != kSplitPages || peer_count != kSplitPages) {
          std::fprintf(stderr, "the splits differ: %zu and %zu parts\n", our_count, peer_count);
          std::exit(1);
        }
        std::filesystem::remove_all(our_parts);
        std::filesystem::remove_all(peer_parts);
        std::filesystem::create_directories(peer_parts);
      });
  report(fmt::format("split of {} pages into one-page PDFs", kSplitPages), split, 2.0);
  return 0;
}
