// Picture conversions beside `vips copy` and ImageMagick's convert, in one run:
//   a 24 MP JPEG to WebP at quality 80, a 24 MP PNG to JPEG at quality 85, and 200 small (1 MP)
//   JPEGs to PNG.
// Every side runs in a child process of its own, so that its time and its peak memory (the
// child's maximum resident size) are measured alike; the peers run once per file as a user would
// call them, ours as one process doing the same files. The big pictures take the best of three
// rounds, the 200 files one. Goals: at most 1.2 times vips' time, at
// most half of ImageMagick's, and a peak at most 3 times the decoded picture's bytes.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/bench_support.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/save_picture.hpp"

using namespace tovik;

namespace {

struct Measure {
  double seconds;
  double peak_mib;
};

// Runs `work` in a child process; its exit status must be 0.
Measure in_child(const std::function<int()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::exit(1);
  }
  if (pid == 0) _exit(work());
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "a benchmark child failed\n");
    std::exit(1);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return {seconds, static_cast<double>(usage.ru_maxrss) / 1024.0};
}

Measure shell(const std::string& command) {
  return in_child([&] {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    return 127;
  });
}

// Each round runs ours, vips and convert one after the other; the ratios are taken round by
// round, so a change of the machine's load between rounds does not reach them.
struct Row {
  bench::PairedRatios vs_vips, vs_magick;
  Measure ours{1e9, 0}, vips{1e9, 0}, magick{1e9, 0};  // the best time and the highest peak
};

void best(Measure& into, Measure m) {
  into.seconds = std::min(into.seconds, m.seconds);
  into.peak_mib = std::max(into.peak_mib, m.peak_mib);
}

Row compare(const std::function<int()>& ours, const std::string& vips, const std::string& magick,
            size_t rounds = 5) {
  Row row;
  for (size_t round = 0; round < rounds; ++round) {
    const Measure o = in_child(ours), v = shell(vips), m = shell(magick);
    row.vs_vips.ratios.push_back(o.seconds / v.seconds);
    row.vs_magick.ratios.push_back(o.seconds / m.seconds);
    best(row.ours, o);
    best(row.vips, v);
    best(row.magick, m);
  }
  return row;
}

void report(const char* what, const Row& row, double decoded_mib) {
  std::printf("%s\n", what);
  std::printf(
      "  best: ours %.3f s, %.0f MiB peak | vips %.3f s, %.0f MiB | convert %.3f s, %.0f MiB\n",
      row.ours.seconds, row.ours.peak_mib, row.vips.seconds, row.vips.peak_mib, row.magick.seconds,
      row.magick.peak_mib);
  bench::report_paired("  time / vips", row.vs_vips, "<= 1.2", row.vs_vips.median() <= 1.2);
  bench::report_paired("  time / convert", row.vs_magick, "<= 0.5", row.vs_magick.median() <= 0.5);
  if (decoded_mib > 0) {
    const double memory = row.ours.peak_mib / decoded_mib;
    bench::report_ratio("  peak / decoded picture", memory, "<= 3", memory <= 3);
  }
}

// A photograph-like picture: smooth light, some structure and a little grain.
Picture scene(uint32_t w, uint32_t h, uint64_t seed) {
  Picture p = *Picture::blank(w, h, PixelLayout::rgb8);
  bench::Noise noise(seed);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* row = p.row(y).data();
    for (uint32_t x = 0; x < w; ++x) {
      const double fx = double(x) / w, fy = double(y) / h;
      const double wave = 0.5 + 0.25 * std::sin(fx * 37.0 + fy * 11.0) * std::cos(fy * 23.0);
      const int grain = static_cast<int>(noise.next() % 13) - 6;
      const double base[3] = {wave * (0.6 + 0.4 * fx), wave * (0.5 + 0.5 * fy), 0.3 + 0.4 * wave};
      for (int c = 0; c < 3; ++c) {
        row[3 * x + c] = static_cast<uint8_t>(std::clamp(base[c] * 255 + grain, 0.0, 255.0));
      }
    }
  }
  return p;
}

void save_or_die(const Picture& p, const std::filesystem::path& path, Format f, uint8_t q) {
  OutputSettings settings;
  settings.quality = q;
  Result<void> saved = save_picture(p, path, f, settings);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error_text(saved.error()).c_str());
    std::exit(1);
  }
}

int convert_one(const std::filesystem::path& from, const std::filesystem::path& to, Format f,
                uint8_t q) {
  Result<Picture> p = open_picture(from);
  if (!p) return 1;
  OutputSettings settings;
  settings.quality = q;
  return save_picture(*p, to, f, settings) ? 0 : 1;
}

}  // namespace

int main() {
  if (std::system("command -v vips >/dev/null && test -x /usr/bin/convert") != 0) {
    std::fprintf(stderr, "bench_picture needs vips (libvips-tools) and /usr/bin/convert\n");
    return 1;
  }
  bench::Scratch scratch;
  const uint32_t W = 6000, H = 4000;
  const double decoded_mib = double(W) * H * 3 / (1024.0 * 1024.0);
  {
    const Picture big = scene(W, H, 1);
    save_or_die(big, scratch / "big.jpg", Format::jpg, 90);
    save_or_die(big, scratch / "big.png", Format::png, 85);
  }
  std::filesystem::create_directories(scratch / "small");
  for (int i = 0; i < 200; ++i) {
    save_or_die(scene(1200, 834, 100 + i), scratch / fmt::format("small/{:03}.jpg", i), Format::jpg,
                85);
  }
  const std::string dir = scratch.path().native();

  report(
      "24 MP JPEG to WebP at quality 80",
      compare(
          [&] { return convert_one(scratch / "big.jpg", scratch / "ours.webp", Format::webp, 80); },
          fmt::format("vips copy '{0}/big.jpg' '{0}/vips.webp[Q=80]'", dir),
          fmt::format("/usr/bin/convert '{0}/big.jpg' -quality 80 '{0}/magick.webp'", dir)),
      decoded_mib);

  report(
      "24 MP PNG to JPEG at quality 85",
      compare(
          [&] { return convert_one(scratch / "big.png", scratch / "ours.jpg", Format::jpg, 85); },
          fmt::format("vips copy '{0}/big.png' '{0}/vips.jpg[Q=85]'", dir),
          fmt::format("/usr/bin/convert '{0}/big.png' -quality 85 '{0}/magick.jpg'", dir)),
      decoded_mib);

  report("200 JPEGs of 1 MP to PNG",
         compare(
             [&] {
               for (int i = 0; i < 200; ++i) {
                 const auto from = scratch / fmt::format("small/{:03}.jpg", i);
                 const auto to = scratch / fmt::format("small/{:03}.ours.png", i);
                 if (convert_one(from, to, Format::png, 85) != 0) return 1;
               }
               return 0;
             },
             fmt::format(
                 "cd '{}/small' && for f in ???.jpg; do vips copy \"$f\" \"${{f%.jpg}}.vips.png\" "
                 "|| exit 1; done",
                 dir),
             fmt::format("cd '{}/small' && for f in ???.jpg; do /usr/bin/convert \"$f\" "
                         "\"${{f%.jpg}}.magick.png\" || exit 1; done",
                         dir),
             // Three rounds: the peers take minutes for the 200 files.
             3),
         double(1200) * 834 * 3 / (1024.0 * 1024.0));
  return 0;
}
