// SHA-256 of a 1 GiB file: checksum_files beside `openssl dgst -sha256` on the same file, in one
// run. Goal: our throughput at least 0.9 of the peer's. Each side runs three times, alternating,
// after a warm-up read, and the best time of each counts.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/files/checksum.hpp"

using namespace tovik;

int main() {
  constexpr size_t kMiB = 1024 * 1024;
  constexpr size_t kFileMiB = 1024;
  bench::Scratch scratch;
  auto file = scratch / "one-gib.bin";
  {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(4 * kMiB);
    bench::Noise noise(1);
    for (size_t written = 0; written < kFileMiB; written += 4) {
      noise.fill(block.data(), block.size());
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    if (!out) {
      std::fprintf(stderr, "cannot write %s\n", file.c_str());
      return 1;
    }
  }
  std::string command = fmt::format("openssl dgst -sha256 -r '{}'", file.native());
  // Warm the page cache so that both sides read from memory.
  bench::output_of(command);

  std::vector<std::filesystem::path> paths{file};
  TaskContext context = standalone_context({});
  double ours = 1e9, peer = 1e9;
  std::string our_digest, peer_digest;
  for (int round = 0; round < 3; ++round) {
    ours = std::min(ours, bench::seconds([&] {
                      auto text = checksum_files(paths, context);
                      if (!text) {
                        std::fprintf(stderr, "checksum failed: %s\n",
                                     error_text(text.error()).c_str());
                        std::exit(1);
                      }
                      our_digest = text->substr(0, 64);
                    }));
    peer = std::min(peer,
                    bench::seconds([&] { peer_digest = bench::output_of(command).substr(0, 64); }));
  }
  if (our_digest != peer_digest) {
    std::fprintf(stderr, "digests differ: %s vs %s\n", our_digest.c_str(), peer_digest.c_str());
    return 1;
  }
  double our_rate = kFileMiB / ours, peer_rate = kFileMiB / peer;
  std::printf("sha256 of 1 GiB: tovik %.0f MiB/s (%.3f s), openssl dgst %.0f MiB/s (%.3f s)\n",
              our_rate, ours, peer_rate, peer);
  bench::report_ratio("sha256 throughput tovik/openssl", our_rate / peer_rate, ">= 0.90",
                      our_rate / peer_rate >= 0.9);
  return 0;
}
