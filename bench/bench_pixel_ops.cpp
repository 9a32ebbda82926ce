// Times the pixel operations against libvips' command-line tool on the same 24-megapixel picture:
// a Lanczos3 resize to 2000 pixels wide and a Gaussian blur of sigma 10. Prints each time and
// the ratio (ours / vips; the goal is at most 1.5).
//
// vips runs as its own program, so its time includes starting up and reading and writing its
// uncompressed native format; the time of `vips copy` on the same files is printed too, and a
// second ratio against vips' time without it. Ours is the operation alone, in memory.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/picture/picture.hpp"
#include "core/picture/pixel_ops.hpp"

extern char** environ;

namespace {

using tovik::Picture;
using tovik::PixelLayout;

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;
constexpr int kRuns = 3;

// Smooth shapes with fine texture and a little noise, like a photograph.
Picture test_picture() {
  Picture p = *Picture::blank(kWidth, kHeight, PixelLayout::rgb8);
  std::mt19937 random(1);
  std::uniform_int_distribution<int> noise(-12, 12);
  for (uint32_t y = 0; y < kHeight; ++y) {
    uint8_t* row = p.row(y).data();
    for (uint32_t x = 0; x < kWidth; ++x) {
      const double fx = x / static_cast<double>(kWidth), fy = y / static_cast<double>(kHeight);
      const double base[3] = {
          120 + 90 * std::sin(6 * fx + 2 * fy),
          110 + 80 * std::cos(5 * fy - 3 * fx),
          100 + 60 * std::sin(40 * fx * fy) + 40 * std::sin(x * 0.3) * std::cos(y * 0.2),
      };
      for (int c = 0; c < 3; ++c) {
        row[x * 3 + c] = static_cast<uint8_t>(std::clamp(base[c] + noise(random), 0.0, 255.0));
      }
    }
  }
  return p;
}

bool write_ppm(const Picture& p, const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << p.width() << " " << p.height() << "\n255\n";
  out.write(reinterpret_cast<const char*>(p.pixels().data()),
            static_cast<std::streamsize>(p.pixels().size()));
  return static_cast<bool>(out);
}

// Runs the program with its arguments and no shell; true when it exits with 0.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The best of kRuns wall-clock times of `work`, in seconds; negative when it failed.
double best_time(const std::function<bool()>& work) {
  double best = -1;
  for (int i = 0; i < kRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!work()) return -1;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (best < 0 || took.count() < best) best = took.count();
  }
  return best;
}

void report(const char* what, double ours, double vips, double vips_io) {
  const double vips_work = vips - vips_io;
  std::printf(
      "%s\n  tovik %.3f s   vips %.3f s (%.3f s without its %.3f s of start, load and save)\n"
      "  ratio tovik/vips: %.2f (against vips' work alone: %.2f; goal at most 1.5)\n",
      what, ours, vips, vips_work, vips_io, ours / vips, vips_work > 0 ? ours / vips_work : 0.0);
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string dir_template = (fs::temp_directory_path() / "tovik-bench-XXXXXX").string();
  if (mkdtemp(dir_template.data()) == nullptr) {
    std::perror("bench_pixel_ops: mkdtemp");
    return 1;
  }
  const fs::path dir = dir_template;
  const std::string ppm = (dir / "in.ppm").string(), native = (dir / "in.v").string();
  const std::string out = (dir / "out.v").string();

  const Picture picture = test_picture();
  std::printf("picture: %u x %u rgb8, %u threads\n", kWidth, kHeight,
              std::max(1u, std::thread::hardware_concurrency()));
  const bool have_vips = write_ppm(picture, ppm) && run({"vips", "copy", ppm, native});
  if (!have_vips) std::printf("vips could not be run (is libvips-tools installed?)\n");

  const uint32_t new_height = static_cast<uint32_t>(std::lround(kHeight * 2000.0 / kWidth));
  const double ours_resize = best_time([&] {
    auto r = tovik::resample_picture(picture, 2000, new_height, tovik::ResampleFilter::lanczos3,
                                     tovik::standalone_context({}));
    return r.has_value() && r->width() == 2000;
  });
  const double ours_blur = best_time([&] {
    return tovik::gaussian_blur(picture, 10.0f, tovik::standalone_context({})).has_value();
  });

  if (!have_vips) {
    std::printf("resize to 2000 x %u, Lanczos3: tovik %.3f s\n", new_height, ours_resize);
    std::printf("Gaussian blur, sigma 10: tovik %.3f s\n", ours_blur);
  } else {
    const double vips_io = best_time([&] { return run({"vips", "copy", native, out}); });
    const double vips_resize = best_time([&] {
      return run({"vips", "resize", native, out, fmt::format("{:.10f}", 2000.0 / kWidth),
                  "--kernel", "lanczos3"});
    });
    const double vips_blur = best_time([&] {
      return run({"vips", "gaussblur", native, out, "10"});
    });
    report(
        fmt::format("resize {} x {} to 2000 x {}, Lanczos3", kWidth, kHeight, new_height).c_str(),
        ours_resize, vips_resize, vips_io);
    report("Gaussian blur, sigma 10 (vips cuts its kernel at 0.2 of the peak, tovik at 3 sigma)",
           ours_blur, vips_blur, vips_io);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
