// Times the pixel operations against libvips' command-line tool on the same 24-megapixel picture:
// a Lanczos3 resize to 2000 pixels wide and a Gaussian blur of sigma 10.
//
// vips runs as its own program, so its time includes starting up and reading and writing its
// uncompressed native format; a `vips copy` of the same files runs right after it and is taken
// off, which leaves vips' work alone. Ours is the operation alone, in memory. Each pair is our
// run, then vips' operation and its copy; the ratio is taken pair by pair.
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

#include "bench/bench_support.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/pixel_ops.hpp"

extern char** environ;

namespace {

using tovik::Picture;
using tovik::PixelLayout;

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;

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

// Wall-clock seconds of `work`; ends the benchmark when it fails.
double timed(const char* what, const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  if (!work()) {
    std::fprintf(stderr, "bench_pixel_ops: %s failed\n", what);
    std::exit(1);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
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
  const std::function<bool()> ours_resize = [&] {
    auto r = tovik::resample_picture(picture, 2000, new_height, tovik::ResampleFilter::lanczos3,
                                     tovik::standalone_context({}));
    return r.has_value() && r->width() == 2000;
  };
  const std::function<bool()> ours_blur = [&] {
    return tovik::gaussian_blur(picture, 10.0f, tovik::standalone_context({})).has_value();
  };

  if (!have_vips) {
    std::printf("resize to 2000 x %u, Lanczos3: tovik %.3f s\n", new_height,
                timed("resize", ours_resize));
    std::printf("Gaussian blur, sigma 10: tovik %.3f s\n", timed("blur", ours_blur));
  } else {
    const auto vips_copy = [&] { return run({"vips", "copy", native, out}); };
    const auto compare = [&](const std::string& what, const std::function<bool()>& ours,
                             const std::function<bool()>& vips, const char* goal, double most) {
      auto ratios = tovik::bench::compare_alternating(
          5, [&] { return timed("ours", ours); },
          [&] {
            const double whole = timed("vips", vips);
            return std::max(1e-3, whole - timed("vips copy", vips_copy));
          });
      tovik::bench::report_paired((what + ", time tovik/vips' work alone").c_str(), ratios, goal,
                                  ratios.median() <= most);
    };
    compare(
        fmt::format("resize {} x {} to 2000 x {}, Lanczos3", kWidth, kHeight, new_height),
        ours_resize,
        [&] {
          return run({"vips", "resize", native, out, fmt::format("{:.10f}", 2000.0 / kWidth),
                      "--kernel", "lanczos3"});
        },
        "<= 1.5", 1.5);
    compare(
        "Gaussian blur, sigma 10 (vips cuts its kernel at 0.2 of the peak, tovik at 3 sigma)",
        ours_blur,
        [&] {
          return run({"vips", "gaussblur", native, out, "10"});
        },
        "<= 1.0", 1.0);
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
