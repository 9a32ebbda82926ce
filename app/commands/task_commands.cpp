#include "app/commands/task_commands.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>

#include "core/base/held_sources.hpp"
#include "core/base/paths.hpp"
#include "core/base/private_folder.hpp"
#include "core/formats/format_table.hpp"
#include "core/media/encoder_args.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/media_paths.hpp"
#include "core/media/media_probe.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/page_ranges.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/picture_conversion.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;

// The renderer counts pages in signed 32-bit numbers; an index past them names no page of any
// document it can open.
constexpr uint64_t kLastRenderablePage = std::numeric_limits<int32_t>::max();

uint32_t rounded_side(double v) {
  const double r = std::round(v);
  return r < 1 ? 1 : static_cast<uint32_t>(r);
}

// One channel value as a double, and back, by the layout's channel width.
double load_channel(const uint8_t* p, uint32_t width) {
  if (width == 1) return *p;
  if (width == 2) return load_u16(p);
  return load_f32(p);
}

void store_channel(uint8_t* p, uint32_t width, double v) {
  if (width == 1) {
    *p = static_cast<uint8_t>(std::clamp(std::round(v), 0.0, 255.0));
  } else if (width == 2) {
    store_u16(p, static_cast<uint16_t>(std::clamp(std::round(v), 0.0, 65535.0)));
  } else {
    store_f32(p, static_cast<float>(v));
  }
}

}  // namespace

PreviewSize preview_size(uint32_t width, uint32_t height, uint32_t max) {
  if (max >= std::max(width, height)) return {width, height};
  const double ratio = std::min(double(max) / width, double(max) / height);
  return {rounded_side(width * ratio), rounded_side(height * ratio)};
}

namespace {

// Sums every source pixel into its target's accumulators, then divides; `Sum` is exact for
// 8-bit channels (a target pixel of a 24-megapixel source gathers at most 2^24 values of 255).
template <class Sum>
Result<Picture> area_average(const Picture& picture, uint32_t width, uint32_t height) {
  const uint32_t sw = picture.width(), sh = picture.height();
  const uint32_t channels = channel_count(picture.layout());
  const uint32_t cw = channel_bytes(picture.layout());
  const uint32_t pb = pixel_bytes(picture.layout());
  std::vector<Sum> sums(static_cast<size_t>(width) * channels);
  // A source pixel belongs to the target pixel its centre falls in: (2x + 1) / 2 · width / sw.
  // Mapping by its left edge instead would give the first target pixel one column more than its
  // share and shift everything after it, by up to a whole target pixel when the sides are close.
  auto target_of = [](uint32_t x, uint32_t to, uint32_t from) {
    return static_cast<uint32_t>((2 * uint64_t{x} + 1) * to / (2 * uint64_t{from}));
  };
  std::vector<uint32_t> column(sw);
  std::vector<uint64_t> columns_in(width, 0);
  for (uint32_t x = 0; x < sw; ++x) {
    column[x] = target_of(x, width, sw);
    ++columns_in[column[x]];
  }
  auto out = Picture::blank(width, height, picture.layout());
  if (!out) return out;
  uint32_t y = 0;
  for (uint32_t ty = 0; ty < height; ++ty) {
    std::fill(sums.begin(), sums.end(), Sum{0});
    const uint32_t first = y;
    for (; y < sh && target_of(y, height, sh) == ty; ++y) {
      const uint8_t* row = picture.row(y).data();
      for (uint32_t x = 0; x < sw; ++x) {
        Sum* sum = &sums[size_t{column[x]} * channels];
        const uint8_t* px = row + size_t{x} * pb;
        for (uint32_t c = 0; c < channels; ++c) {
          if constexpr (std::is_integral_v<Sum>) {
            sum[c] += px[c];
          } else {
            sum[c] += load_channel(px + c * cw, cw);
          }
        }
      }
    }
    const uint64_t rows = y - first;
    uint8_t* target = out->row(ty).data();
    for (uint32_t tx = 0; tx < width; ++tx) {
      const double count = static_cast<double>(rows * columns_in[tx]);
      for (uint32_t c = 0; c < channels; ++c) {
        const double v =
            count == 0 ? 0 : static_cast<double>(sums[size_t{tx} * channels + c]) / count;
        store_channel(target + size_t{tx} * pb + c * cw, cw, v);
      }
    }
  }
  return out;
}

}  // namespace

Result<Picture> shrink_by_area(const Picture& picture, uint32_t width, uint32_t height) {
  if (channel_bytes(picture.layout()) == 1) {
    return area_average<uint64_t>(picture, width, height);
  }
  return area_average<double>(picture, width, height);
}

Result<std::string> preview_picture(const fs::path& path, uint32_t max) {
  // A JPEG comes decoded at a reduced scale, so the area average below starts from fewer
  // pixels; the size is still that of the whole picture's fit. The reduced picture covers twice
  // the preview: every preview pixel then gathers two or more of its pixels a side, and no
  // preview pixel is off by more than a quarter of itself from where the whole picture's area
  // average puts it.
  const uint32_t cover = max > UINT32_MAX / 2 ? UINT32_MAX : 2 * max;
  auto opened = open_picture_to_fit(path, cover);
  if (!opened) return fail(opened.error());
  const Picture& picture = opened->picture;
  const PreviewSize size = preview_size(opened->full.width, opened->full.height, max);
  if (size.width == picture.width() && size.height == picture.height()) {
    return picture_data_url(picture);
  }
  auto shrunk = shrink_by_area(picture, size.width, size.height);
  if (!shrunk) return fail(shrunk.error());
  return picture_data_url(*shrunk);
}

Result<std::string> render_page_picture(const fs::path& path, uint64_t page, uint32_t width) {
  if (page > kLastRenderablePage) {
    return fail(CoreError::message(fmt::format("Page {} is out of range.", page_number(page))));
  }
  auto rendered = render_pdf_page(path, static_cast<uint32_t>(page), std::clamp(width, 32u, 2400u));
  if (!rendered) return fail(rendered.error());
  return picture_data_url(*rendered);
}

Result<std::string> frame_data_url(const fs::path& path, double at, uint32_t width,
                                   const TaskContext& context) {
  // ffmpeg reads the movie unprobed, so a file it could not read is refused in its words.
  if (auto found = require_ffmpeg(context); !found) return fail(found.error());
  auto source = media_input_args(path, MediaRefusal::ffmpeg);
  if (!source) return fail(source.error());
  auto folder = PrivateFolder::create();
  if (!folder) return fail(folder.error());
  const fs::path still = folder->path() / "still.png";
  auto target = media_path_argument(still);
  if (!target) return fail(target.error());
  const double time = std::isnan(at) || at < 0 ? 0 : at;
  std::vector<std::string> args = {"-ss", fmt::format("{:.3f}", time)};
  args.insert(args.end(), source->begin(), source->end());
  args.insert(args.end(),
              {"-frames:v", "1", "-vf",
               fmt::format("scale='min({},iw)':{}", width, kEvenHeightForWidth), *target});
  auto ran = run_ffmpeg(std::move(args), context, 0);
  if (!ran) return fail(ran.error());
  std::ifstream in(still, std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>()};
  // ffmpeg ends well without writing a still when the time lies past the movie's last frame.
  if (!in.is_open() || bytes.empty()) {
    return fail(CoreError::message("The movie has no frame at this time."));
  }
  if (in.bad()) return fail(CoreError::io(std::make_error_code(std::errc::io_error)));
  return data_url("image/png", bytes);
}

FileInfo inspect_file(const fs::path& path, const TaskContext& context) {
  // Every look below is at the one file found now, whatever becomes of its name meanwhile.
  const SourceHold hold(std::span(&path, 1));
  FileInfo info;
  info.path = path;
  info.name = display_name(path);
  if (std::optional<HeldSource> held = held_source(path); held && held->file) {
    if (held->file->regular()) info.size = static_cast<uintmax_t>(held->file->status().st_size);
  }
  info.format = format_of_path(path);
  if (!info.format) return info;
  info.family = format_family(*info.format);
  if (info.family == Family::picture) {
    if (auto size = read_picture_size(path)) {
      info.width = size->width;
      info.height = size->height;
    }
  } else if (info.family == Family::sound || info.family == Family::movie) {
    if (auto media = probe_media(path, context)) {
      if (std::isfinite(media->duration)) info.duration = media->duration;
      if (media->width > 0 && media->height > 0) {
        info.width = media->width;
        info.height = media->height;
      }
      info.details = std::move(media->details);
      size_t tags = 0;
      for (const auto& [key, value] : media->tags) {
        if (tags++ == 12) break;
        info.details.push_back({key, value});
      }
    }
  } else if (info.format == Format::pdf) {
    if (auto pages = pdf_page_count(path)) info.pages = *pages;
  }
  return info;
}

namespace {

// Each command reads its file through the one descriptor that found it, as conversions do.
class EngineTaskWork final : public TaskWork {
 public:
  FileInfo inspect(const fs::path& path, const TaskContext& context) override {
    return inspect_file(path, context);
  }
  Result<std::string> preview(const fs::path& path, uint32_t max) override {
    const SourceHold hold(std::span(&path, 1));
    return preview_picture(path, max);
  }
  Result<size_t> pdf_pages(const fs::path& path) override {
    const SourceHold hold(std::span(&path, 1));
    return pdf_page_count(path);
  }
  Result<std::string> pdf_page(const fs::path& path, uint64_t page, uint32_t width) override {
    const SourceHold hold(std::span(&path, 1));
    return render_page_picture(path, page, width);
  }
  Result<std::string> video_frame(const fs::path& path, double at, uint32_t width,
                                  const TaskContext& context) override {
    const SourceHold hold(std::span(&path, 1));
    return frame_data_url(path, at, width, context);
  }
};

}  // namespace

TaskWork& engine_task_work() {
  static EngineTaskWork work;
  return work;
}

}  // namespace tovik
