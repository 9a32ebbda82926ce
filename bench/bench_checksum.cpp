// SHA-256: checksum_files beside a peer on the same files, our run and the peer's alternating and
// compared pair by pair, after a warm-up read so both sides read from the page cache.
// - one 1 GiB file against `openssl dgst -sha256`: our throughput at least 0.9 of the peer's;
// - 50 files of 20 MiB against `sha256sum` over the same files: our time at most 0.3 of its.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/files/checksum.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

constexpr size_t kMiB = 1024 * 1024;

void write_noise(const fs::path& path, size_t mib, uint64_t seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block(kMiB);
  bench::Noise noise(seed);
  for (size_t written = 0; written < mib; ++written) {
    noise.fill(block.data(), block.size());
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

std::string our_text(const std::vector<fs::path>& paths) {
  auto text = checksum_files(paths, standalone_context({}));
  if (!text) {
    std::fprintf(stderr, "checksum failed: %s\n", error_text(text.error()).c_str());
    std::exit(1);
  }
  return *text;
}

// The first 64 characters of every line.
std::vector<std::string> digests(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(at, 64));
    at = end + 1;
  }
  return out;
}

void one_large_file(const bench::Scratch& scratch) {
  constexpr size_t kFileMiB = 1024;
  auto file = scratch / "one-gib.bin";
  write_noise(file, kFileMiB, 1);
  std::string command = fmt::format("openssl dgst -sha256 -r {}", bench::quoted(file.native()));
  std::string peer_digest = bench::output_of(command).substr(0, 64);  // also warms the cache
  std::vector<fs::path> paths{file};
  std::string our_digest;
  // Throughput is the inverse of time: the ratio of throughputs is the peer's time over ours.
  auto ratios = bench::compare_alternating(
      5, [&] { return 1.0 / bench::seconds([&] { our_digest = our_text(paths).substr(0, 64); }); },
      [&] { return 1.0 / bench::seconds([&] { bench::output_of(command); }); });
  if (our_digest != peer_digest) {
    std::fprintf(stderr, "digests differ: %s vs %s\n", our_digest.c_str(), peer_digest.c_str());
    std::exit(1);
  }
  bench::report_paired("sha256 of 1 GiB, throughput tovik/openssl", ratios, ">= 0.90",
                       ratios.median() >= 0.9);
  fs::remove(file);
}

void many_files(const bench::Scratch& scratch) {
  constexpr size_t kFiles = 50, kFileMiB = 20;
  std::vector<fs::path> paths;
  std::string command = "sha256sum";
  for (size_t i = 0; i < kFiles; ++i) {
    paths.push_back(scratch / fmt::format("part {:02}.bin", i));
    write_noise(paths.back(), kFileMiB, 100 + i);
    command += ' ' + bench::quoted(paths.back().native());
  }
  std::string peer_text = bench::output_of(command);  // also warms the cache
  std::string ours;
  auto ratios = bench::compare_alternating(
      5, [&] { return bench::seconds([&] { ours = our_text(paths); }); },
      [&] { return bench::seconds([&] { bench::output_of(command); }); });
  // sha256sum prints whole paths and a line feed after every line; compare the digests in order.
  if (digests(ours) != digests(peer_text)) {
    std::fprintf(stderr, "digests differ from sha256sum's\n");
    std::exit(1);
  }
  bench::report_paired("sha256 of 50 files of 20 MiB, time tovik/sha256sum", ratios, "<= 0.30",
                       ratios.median() <= 0.3);
}

}  // namespace

int main() {
  bench::Scratch scratch;
  many_files(scratch);
  one_large_file(scratch);
  return 0;
}
