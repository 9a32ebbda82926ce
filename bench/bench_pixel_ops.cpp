// The pixel operations beside libvips' command-line tool on the same 24-megapixel JPEG, each side
// a whole process that reads the JPEG, does the operation and writes a JPEG at quality 85, run in
// turn pair by pair: a Lanczos3 resize to 2000 pixels wide and a Gaussian blur of sigma 10.
//
// Both blurs use the same kernel: ours reaches ceil(3 sigma) = 30 pixels from its centre, and
// vips' --min-ampl 0.0111 stops its kernel where exp(-x^2 / 2 sigma^2) falls below that, which is
// at 30 pixels too. Ours is this program started again with `--resize` or `--blur`.
//
// Then the adjust tool with only sharpening (0.5) on the same JPEG, ours alone: its time and its
// peak memory beside what the pictures it holds take.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/bench_support.hpp"
#include "core/picture/adjustments.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/picture.hpp"
#include "core/picture/pixel_ops.hpp"
#include "core/picture/save_picture.hpp"

namespace {

using tovik::Picture;
using tovik::PixelLayout;
namespace fs = std::filesystem;

constexpr uint32_t kWidth = 6000;
constexpr uint32_t kHeight = 4000;
constexpr uint32_t kResizedWidth = 2000;
constexpr float kSigma = 10.0f;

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

// Our side of a row: open, the operation, save as JPEG at quality 85; 0 when it all succeeded.
int run_ours(const std::string& operation, const fs::path& from, const fs::path& to) {
  const tovik::TaskContext context = tovik::standalone_context({});
  auto picture = tovik::open_picture(from);
  if (!picture) return 1;
  tovik::Result<Picture> done = [&]() -> tovik::Result<Picture> {
    if (operation == "--blur") return tovik::gaussian_blur(*picture, kSigma, context);
    if (operation == "--sharpen") return tovik::tune_picture(*picture, {.sharpen = 0.5f}, context);
    const double height = double(picture->height()) * kResizedWidth / picture->width();
    return tovik::resample_picture(*picture, kResizedWidth,
                                   static_cast<uint32_t>(std::lround(height)),
                                   tovik::ResampleFilter::lanczos3, context);
  }();
  if (!done) return 1;
  tovik::OutputSettings settings;
  settings.quality = 85;
  return tovik::save_picture(*done, to, tovik::Format::jpg, settings) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4) return run_ours(argv[1], argv[2], argv[3]);
  if (std::system("command -v vips >/dev/null") != 0) {
    std::fprintf(stderr, "bench_pixel_ops needs vips (libvips-tools)\n");
    return 1;
  }
  tovik::bench::Scratch scratch;
  const std::string in = (scratch / "in.jpg").string(), ours = (scratch / "ours.jpg").string();
  const std::string vips = (scratch / "vips.jpg").string() + "[Q=85]";
  tovik::bench::in_child([&] {
    tovik::OutputSettings settings;
    settings.quality = 90;
    if (!tovik::save_picture(test_picture(), in, tovik::Format::jpg, settings)) {
      std::fprintf(stderr, "bench_pixel_ops: cannot write the picture\n");
      std::exit(1);
    }
  });
  std::printf("picture: %u x %u JPEG; both sides write JPEG at quality 85; %u cores\n", kWidth,
              kHeight, tovik::bench::core_count());
  const std::string self = tovik::bench::own_program();
  const auto clear = [&] {
    std::error_code ignored;
    fs::remove(ours, ignored);
  };
  const auto resize = tovik::bench::compare_processes(
      5, {self, "--resize", in, ours},
      {"vips", "resize", in, vips, fmt::format("{:.10f}", double(kResizedWidth) / kWidth),
       "--kernel", "lanczos3"},
      clear);
  tovik::bench::report_processes(
      fmt::format("resize {} x {} to {} wide, Lanczos3", kWidth, kHeight, kResizedWidth), resize,
      "<= 1.0", 1.0);
  const auto blur = tovik::bench::compare_processes(
      5, {self, "--blur", in, ours}, {"vips", "gaussblur", in, vips, "10", "--min-ampl", "0.0111"},
      clear);
  tovik::bench::report_processes("Gaussian blur, sigma 10, kernel of 30 pixels each side", blur,
                                 "<= 1.0", 1.0);
  double peak = 0, fastest = 1e9;
  for (int i = 0; i < 3; ++i) {
    clear();
    const tovik::bench::ProcessCost cost = tovik::bench::run_process({self, "--sharpen", in, ours});
    peak = std::max(peak, cost.peak_mib);
    fastest = std::min(fastest, cost.wall);
  }
  const double decoded = double(kWidth) * kHeight * 3 / (1024.0 * 1024.0);
  // What it holds at most: the picture, its rgba8 form (which the sharpening works on) and the
  // blurred copy the result is written over; the peak is printed beside that, for the record.
  const double held = decoded * (1.0 + 4.0 / 3.0 + 4.0 / 3.0);
  std::printf(
      "adjust with only sharpening: fastest %.3f s, peak %.0f MiB (the three pictures it holds "
      "take %.0f MiB)\n",
      fastest, peak, held);
  return 0;
}
