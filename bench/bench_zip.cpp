// Zip: our zip action beside `zip -6 -q` on the same files, each side a whole process of its own,
// run in turn pair by pair after a warm-up so both read the inputs from the page cache. Ours is
// one headless host process given the page's `action` command for "zip", which ends once the job
// has (start-up included).
// - a folder of 200 mixed files (text, pictures, random bytes; about 300 MiB): our time at most
//   0.35 of the peer's (entries are deflated on several cores);
// - one large text file, which one core deflates: no slower than the peer (at most 1.1).
// `--row many` or `--row large` runs one of the two alone (and makes only the files it reads).
#include <algorithm>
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

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

// Prose-like text: words from a fixed vocabulary, so it compresses about as well as real text.
std::string text(bench::Noise& noise, size_t size) {
  static const std::vector<std::string> words = [] {
    std::vector<std::string> w;
    bench::Noise n(99);
    for (int i = 0; i < 2000; ++i) {
      std::string word;
      size_t length = 2 + n.next() % 9;
      for (size_t j = 0; j < length; ++j)
        word += static_cast<char>('a' + n.next() % 26);
      w.push_back(word);
    }
    return w;
  }();
  std::string out;
  out.reserve(size + 16);
  while (out.size() < size) {
    out += words[noise.next() % words.size()];
    out += noise.next() % 12 == 0 ? ".\n" : " ";
  }
  out.resize(size);
  return out;
}

// An uncompressed 24-bit BMP of a smooth picture with sensor-like noise.
std::string bitmap(bench::Noise& noise, uint32_t width, uint32_t height) {
  uint32_t row = (width * 3 + 3) & ~3u;
  uint32_t data = row * height;
  std::string out(54 + data, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out[at + i] = static_cast<char>(v >> (8 * i));
  };
  out[0] = 'B';
  out[1] = 'M';
  put32(2, 54 + data);
  put32(10, 54);
  put32(14, 40);
  put32(18, width);
  put32(22, height);
  out[26] = 1;
  out[28] = 24;
  put32(34, data);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      size_t at = 54 + y * row + x * 3;
      uint64_t grain = noise.next();
      out[at] = static_cast<char>((x * 255 / width + (grain & 7)) & 0xFF);
      out[at + 1] = static_cast<char>((y * 255 / height + ((grain >> 8) & 7)) & 0xFF);
      out[at + 2] =
          static_cast<char>(((x + y) * 128 / (width + height) + ((grain >> 16) & 7)) & 0xFF);
    }
  }
  return out;
}

// Already-compressed data, as a JPEG's or a video's bytes are.
std::string random_bytes(bench::Noise& noise, size_t size) {
  std::string out(size, '\0');
  noise.fill(out.data(), size);
  return out;
}

uint64_t size_of_only_file(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    return entry.file_size();
  return 0;
}

// Times our zip action on `files` against zip over `pattern` in `folder`, pair by pair.
void compare(const bench::Scratch& scratch, const std::vector<fs::path>& files,
             const std::string& pattern, const fs::path& folder, uint64_t total, const char* what,
             const char* goal, double most) {
  const fs::path config = bench::headless_folder(scratch / (std::string(what) + " ours"), 1);
  const fs::path peer_zip = scratch / "peer.zip";
  std::vector<std::string> names;
  for (const fs::path& f : files)
    names.push_back(f.string());
  const std::vector<std::string> commands = {
      nlohmann::json{{"id", 1}, {"cmd", "action"}, {"args", {{"id", "zip"}, {"files", names}}}}
          .dump()};
  bench::checked_headless_run(config, commands);
  // -j keeps entries flat, as ours are; -X leaves out the extra fields we do not write either.
  const std::vector<std::string> peer = {
      "/bin/sh", "-c",
      fmt::format("cd {} && exec zip -6 -q -j -X {} {}", bench::quoted(folder.native()),
                  bench::quoted(peer_zip.native()), pattern)};
  // zip adds to an archive that is there, so each of its runs starts without one, as ours does.
  const auto c = bench::compare_processes(5, bench::headless_process(config, commands), peer, [&] {
    bench::clear_outputs(config);
    fs::remove(peer_zip);
  });
  std::printf("%s, %.0f MiB: tovik %.1f MiB, zip -6 %.1f MiB\n", what,
              static_cast<double>(total) / kMiB,
              static_cast<double>(size_of_only_file(config / "out")) / kMiB,
              static_cast<double>(fs::file_size(peer_zip)) / kMiB);
  bench::report_processes(fmt::format("{}, tovik/zip", what), c, goal, most);
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  if (argc == 3 && std::string(argv[1]) == "--row") only = argv[2];
  const bool many = only.empty() || only == "many";
  const bool large = only.empty() || only == "large";
  bench::Scratch scratch;
  const fs::path input = scratch / "input";
  const fs::path big = scratch / "large" / "book.txt";
  std::vector<fs::path> files;
  for (int i = 0; i < 200; ++i) {
    const char* kinds[] = {"notes {:03}.txt", "notes {:03}.txt", "scan {:03}.bmp",
                           "photo {:03}.jpg"};
    files.push_back(input / fmt::format(fmt::runtime(kinds[i % 4]), i));
  }
  // Made in a process of its own, so that the processes timed below do not count its memory.
  uint64_t total = 0;
  bench::in_child([&] {
    fs::create_directory(input);
    bench::Noise noise(2024);
    for (int i = 0; i < 200 && many; ++i) {
      std::string bytes;
      switch (i % 4) {
        case 0:
        case 1:
          bytes = text(noise, kMiB / 2 + noise.next() % (3 * kMiB / 2));
          break;
        case 2:
          bytes = bitmap(noise, 800 + static_cast<uint32_t>(noise.next() % 400),
                         600 + static_cast<uint32_t>(noise.next() % 300));
          break;
        default:
          bytes = random_bytes(noise, kMiB / 2 + noise.next() % (3 * kMiB / 2));
          break;
      }
      write_file(files[static_cast<size_t>(i)], bytes);
    }
    fs::create_directory(big.parent_path());
    // Its own noise, so that it is the same file whichever rows run.
    bench::Noise book_noise(2025);
    if (large) write_file(big, text(book_noise, 256 * kMiB));
  });
  if (many) {
    for (const fs::path& f : files)
      total += fs::file_size(f);
    compare(scratch, files, "*", input, total, "zip of 200 files", "<= 0.35", 0.35);
  }
  if (large) {
    compare(scratch, {big}, "book.txt", big.parent_path(), 256 * kMiB, "zip of one large file",
            "<= 1.10", 1.1);
  }
  return 0;
}
