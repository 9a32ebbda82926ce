// Picture conversions beside their peers, each side a whole process of its own, run in turn pair
// by pair on the same files with the same output settings:
//   a 24 MP JPEG to WebP at quality 80 and a 24 MP PNG to JPEG at quality 85, beside `vips copy`
//   and ImageMagick's convert;
//   a 24 MP JPEG to PNG beside `vips copy` at our zlib level (2) and row filters (all of them);
//   a 12 MP JPEG to HEIC at quality 85 beside libheif's own heif-enc at that quality, in time and
//   in the file's size, ours the headless host given the page's `convert` command;
//   200 small (1 MP) JPEGs to PNG: ours as one process doing them all, vips once per file.
// Ours is otherwise this program started again with `--convert`, which runs the engine of the
// convert command on one file, or `--convert-all` for the 200. Goals: at most vips' (and
// heif-enc's) time, at most half of ImageMagick's, a HEIC file no larger than heif-enc's.
// `--row webp|jpeg|png|heic|many` runs one row alone (and makes only the pictures it reads).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "bench/bench_support.hpp"
#include "core/base/task_context.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/picture_conversion.hpp"
#include "core/picture/save_picture.hpp"

using namespace tovik;
namespace fs = std::filesystem;

namespace {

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

void save_or_die(const Picture& p, const fs::path& path, Format f, uint8_t q) {
  OutputSettings settings;
  settings.quality = q;
  Result<fs::path> saved = save_picture(p, path, f, settings);
  if (!saved) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), error_text(saved.error()).c_str());
    std::exit(1);
  }
}

// The convert command's engine on one file, at the quality given; 0 when it succeeded.
int convert_one(const fs::path& from, const fs::path& to, uint8_t quality) {
  const std::optional<Format> target = format_of_path(to);
  if (!target) return 2;
  OutputSettings settings;
  settings.quality = quality;
  Result<fs::path> done = convert_picture(from, *target, to, standalone_context(settings));
  if (!done) std::fprintf(stderr, "%s\n", error_text(done.error()).c_str());
  return done ? 0 : 1;
}

void remove_or_die(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
  if (ec) {
    std::fprintf(stderr, "cannot remove %s\n", path.c_str());
    std::exit(1);
  }
}

uint64_t size_of(const fs::path& path) {
  std::error_code ec;
  const uintmax_t n = fs::file_size(path, ec);
  return ec ? 0 : static_cast<uint64_t>(n);
}

std::vector<std::string> sh(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

}  // namespace

int main(int argc, char** argv) {
  std::string only;
  if (argc == 3 && std::string(argv[1]) == "--row") only = argv[2];
  const auto wanted = [&](const char* row) { return only.empty() || only == row; };
  if (argc == 5 && std::string(argv[1]) == "--convert") {
    return convert_one(argv[2], argv[3], static_cast<uint8_t>(std::stoi(argv[4])));
  }
  if (argc == 3 && std::string(argv[1]) == "--convert-all") {
    for (int i = 0; i < 200; ++i) {
      const fs::path dir = argv[2];
      const int failed = convert_one(dir / fmt::format("{:03}.jpg", i),
                                     dir / fmt::format("{:03}.ours.png", i), 85);
      if (failed != 0) return failed;
    }
    return 0;
  }
  if (std::system("command -v vips >/dev/null && command -v heif-enc >/dev/null && "
                  "test -x /usr/bin/convert") != 0) {
    std::fprintf(stderr,
                 "bench_picture needs vips (libvips-tools), heif-enc (libheif-examples) and "
                 "/usr/bin/convert (imagemagick)\n");
    return 1;
  }
  bench::Scratch scratch;
  const std::string self = bench::own_program();
  const auto path = [&](const char* name) { return (scratch / name).string(); };
  bench::in_child([&] {
    if (wanted("webp") || wanted("jpeg") || wanted("png")) {
      const Picture big = scene(6000, 4000, 1);
      save_or_die(big, scratch / "big.jpg", Format::jpg, 90);
      save_or_die(big, scratch / "big.png", Format::png, 85);
    }
    if (wanted("heic")) save_or_die(scene(4000, 3000, 2), scratch / "photo.jpg", Format::jpg, 90);
    if (wanted("many")) {
      fs::create_directories(scratch / "small");
      for (int i = 0; i < 200; ++i) {
        save_or_die(scene(1200, 834, 100 + i), scratch / fmt::format("small/{:03}.jpg", i),
                    Format::jpg, 85);
      }
    }
  });

  struct Row {
    const char* name;
    const char* what;
    const char* source;
    const char* ours;  // our output's name
    int quality;
    std::string vips;    // vips' output with its options
    std::string magick;  // ImageMagick's arguments after the source, or empty
  };
  const Row rows[] = {
      {"webp", "24 MP JPEG to WebP at quality 80", "big.jpg", "ours.webp", 80, "vips.webp[Q=80]",
       "-quality 80 magick.webp"},
      {"jpeg", "24 MP PNG to JPEG at quality 85", "big.png", "ours.jpg", 85, "vips.jpg[Q=85]",
       "-quality 85 magick.jpg"},
      {"png", "24 MP JPEG to PNG at zlib level 2, all row filters", "big.jpg", "ours.png", 85,
       "vips.png[compression=2,filter=all]", ""},
  };
  for (const Row& row : rows) {
    if (!wanted(row.name)) continue;
    std::printf("%s\n", row.what);
    const std::vector<std::string> ours = {self, "--convert", path(row.source), path(row.ours),
                                           std::to_string(row.quality)};
    const auto clear = [&] { remove_or_die(scratch / row.ours); };
    const auto vips = bench::compare_processes(
        5, ours, {"vips", "copy", path(row.source), path(row.vips.c_str())}, clear);
    bench::report_processes("  vips", vips, "<= 1.0", 1.0);
    if (!std::string(row.magick).empty()) {
      const auto magick =
          bench::compare_processes(5, ours,
                                   sh(fmt::format("cd '{}' && exec /usr/bin/convert {} {}",
                                                  scratch.path().native(), row.source, row.magick)),
                                   clear);
      bench::report_processes("  convert", magick, "<= 0.5", 0.5);
    }
  }

  if (wanted("heic")) {
    std::printf("12 MP JPEG to HEIC at quality 85\n");
    const fs::path folder = bench::headless_folder(scratch / "heic", 1, "\"quality\":85");
    const fs::path ours = folder / "out" / "photo.heic";
    const std::vector<std::string> commands = {
        fmt::format(R"({{"id":1,"cmd":"convert","args":{{"files":[{}],"target":"heic"}}}})",
                    nlohmann::json(path("photo.jpg")).dump())};
    bench::checked_headless_run(folder, commands);
    if (size_of(ours) == 0) {
      std::fprintf(stderr, "the headless host wrote no %s\n", ours.c_str());
      return 1;
    }
    const auto heif = bench::compare_processes(
        5, bench::headless_process(folder, commands),
        {"heif-enc", "-q", "85", path("photo.jpg"), "-o", path("heif-enc.heic")},
        [&] { bench::clear_outputs(folder); });
    bench::report_processes("  heif-enc", heif, "<= 1.0", 1.0);
    const double size =
        static_cast<double>(size_of(ours)) /
        static_cast<double>(std::max<uint64_t>(1, size_of(scratch / "heif-enc.heic")));
    bench::report_ratio("  file size ours/heif-enc", size, "<= 1.0", size <= 1.0);
  }

  if (wanted("many")) {
    std::printf("200 JPEGs of 1 MP to PNG\n");
    const std::string dir = (scratch / "small").native();
    const auto vips = bench::compare_processes(
        5, {self, "--convert-all", dir},
        sh(fmt::format("cd '{}' && for f in ???.jpg; do vips copy \"$f\" \"${{f%.jpg}}.vips.png\" "
                       "|| exit 1; done",
                       dir)),
        [&] {
          for (int i = 0; i < 200; ++i)
            remove_or_die(scratch / fmt::format("small/{:03}.ours.png", i));
        });
    bench::report_processes("  vips once per file", vips, "<= 1.0", 1.0);
  }
  return 0;
}
