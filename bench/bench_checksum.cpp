// SHA-256: our checksum action beside OpenSSL's own `dgst` on the same files, each side a whole
// process of its own, run in turn pair by pair after a warm-up read so both sides read from the
// page cache. Ours is one headless host process given the page's `action` command for
// "checksum", which ends once the job has (start-up included); the digests it reports are checked
// against the peer's.
// - one 1 GiB file against `openssl dgst -sha256`: our time at most 1.1 of the peer's;
// - 50 files of 20 MiB against `openssl dgst -sha256` run on every core at once, one process a
//   file (xargs -P): our time at most the peer's.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_support.hpp"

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

// The first 64 characters of every line: the digests `openssl dgst -r` printed, in order.
std::vector<std::string> digests(const std::string& text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    if (end - at >= 64) out.push_back(text.substr(at, 64));
    at = end + 1;
  }
  return out;
}

// Compares our checksum of `paths` with `peer` (which prints `openssl dgst -r` lines).
void compare(const bench::Scratch& scratch, const std::string& what,
             const std::vector<fs::path>& paths, const std::vector<std::string>& peer,
             const char* goal, double most) {
  std::vector<std::string> names;
  for (const fs::path& p : paths)
    names.push_back(p.string());
  const fs::path config = bench::headless_folder(scratch / (what + " ours"), 1);
  const std::vector<std::string> commands = {
      nlohmann::json{{"id", 1}, {"cmd", "action"}, {"args", {{"id", "checksum"}, {"files", names}}}}
          .dump()};
  std::string peer_line;
  for (const std::string& a : peer)
    peer_line += bench::quoted(a) + ' ';
  // Also warms the page cache for both.
  const std::string ours_printed = bench::checked_headless_run(config, commands);
  for (const std::string& digest : digests(bench::output_of(peer_line))) {
    if (ours_printed.find(digest) == std::string::npos) {
      std::fprintf(stderr, "%s: our digests differ from OpenSSL's (%s missing)\n", what.c_str(),
                   digest.c_str());
      std::exit(1);
    }
  }
  const auto c = bench::compare_processes(5, bench::headless_process(config, commands), peer);
  bench::report_processes(what + ", tovik/openssl", c, goal, most);
}

}  // namespace

int main() {
  bench::Scratch scratch;
  constexpr size_t kFiles = 50, kFileMiB = 20, kLargeMiB = 1024;
  std::vector<fs::path> parts;
  for (size_t i = 0; i < kFiles; ++i)
    parts.push_back(scratch / fmt::format("part {:02}.bin", i));
  const fs::path large = scratch / "one-gib.bin";
  // Made in a process of its own, so that the processes timed below do not count its memory.
  bench::in_child([&] {
    for (size_t i = 0; i < kFiles; ++i)
      write_noise(parts[i], kFileMiB, 100 + i);
    write_noise(large, kLargeMiB, 1);
  });

  compare(scratch, "sha256 of 50 files of 20 MiB", parts,
          {"/bin/sh", "-c",
           fmt::format("cd {} && printf '%s\\0' part*.bin | xargs -0 -n 1 -P {} openssl dgst "
                       "-sha256 -r",
                       bench::quoted(scratch.path().native()), bench::core_count())},
          "<= 1.0", 1.0);
  compare(scratch, "sha256 of 1 GiB", {large}, {"openssl", "dgst", "-sha256", "-r", large.string()},
          "<= 1.10", 1.1);
  return 0;
}
