#include "app/commands/task_commands.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <system_error>
#include <type_traits>

#include <fmt/format.h>
#include <stdlib.h>

#include "core/base/paths.hpp"
#include "core/formats/format_table.hpp"
#include "core/media/ffmpeg_runner.hpp"
#include "core/media/media_probe.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/pdf_render.hpp"
#include "core/picture/open_picture.hpp"
#include "core/picture/picture_conversion.hpp"

namespace tovik {
namespace {

namespace fs = std::filesystem;
using OutJson = nlohmann::ordered_json;

// The renderer counts pages in signed 32-bit numbers; an index past them names no page of any
// document it can open.
constexpr uint64_t kLastRenderablePage = std::numeric_limits<int32_t>::max();

std::string base64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) |
                       (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0})
      out.push_back(kAlphabet[(v >> shift) & 63]);
  }
  if (i < bytes.size()) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=');
    out.push_back('=');
  }
  return out;
}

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

// Whether the file's first bytes are those of the codec its extension names. The codecs pick
// their reader by the signature; inspect answers by the name, so a PNG named .jpg has no size.
// HEIC, AVIF and SVG have no header the codecs read.
bool signature_matches(const fs::path& path, Format format) {
  std::ifstream in(path, std::ios::binary);
  char head[12] = {};
  in.read(head, sizeof head);
  const std::string_view h(head, static_cast<size_t>(in.gcount()));
  switch (format) {
    case Format::jpg:
      return h.starts_with("\xFF\xD8\xFF");
    case Format::png:
      return h.starts_with("\x89PNG");
    case Format::gif:
      return h.starts_with("GIF8");
    case Format::webp:
      return h.size() >= 12 && h.starts_with("RIFF") && h.substr(8, 4) == "WEBP";
    case Format::tiff:
      return h.starts_with(std::string_view("II*\0", 4)) ||
             h.starts_with(std::string_view("MM\0*", 4));
    case Format::bmp:
      return h.starts_with("BM");
    case Format::ico:
      return h.starts_with(std::string_view("\0\0\1\0", 4));
    default:
      return false;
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
  std::vector<uint32_t> column(sw);
  for (uint32_t x = 0; x < sw; ++x)
    column[x] = static_cast<uint32_t>(uint64_t{x} * width / sw);
  auto out = Picture::blank(width, height, picture.layout());
  if (!out) return out;
  uint32_t y = 0;
  for (uint32_t ty = 0; ty < height; ++ty) {
    std::fill(sums.begin(), sums.end(), Sum{0});
    const uint32_t first = y;
    for (; y < sh && uint64_t{y} * height / sh == ty; ++y) {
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
      // Columns per target pixel, from the same mapping as above.
      const uint64_t from = (uint64_t{tx} * sw + width - 1) / width;
      const uint64_t to = (uint64_t{tx + 1} * sw + width - 1) / width;
      const double count = static_cast<double>(rows * (std::min<uint64_t>(to, sw) - from));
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
  auto picture = open_picture(path);
  if (!picture) return fail(picture.error());
  const PreviewSize size = preview_size(picture->width(), picture->height(), max);
  if (size.width == picture->width() && size.height == picture->height()) {
    return picture_data_url(*picture);
  }
  auto shrunk = shrink_by_area(*picture, size.width, size.height);
  if (!shrunk) return fail(shrunk.error());
  return picture_data_url(*shrunk);
}

Result<size_t> pdf_pages(const fs::path& path) {
  return pdf_page_count(path);
}

Result<std::string> render_page_picture(const fs::path& path, uint64_t page, uint32_t width) {
  if (page > kLastRenderablePage) {
    return fail(CoreError::message(fmt::format("Page {} is out of range.", page + 1)));
  }
  auto rendered = render_pdf_page(path, static_cast<uint32_t>(page), std::clamp(width, 32u, 2400u));
  if (!rendered) return fail(rendered.error());
  return picture_data_url(*rendered);
}

Result<std::string> frame_data_url(const fs::path& path, double at, uint32_t width,
                                   const TaskContext& context) {
  std::string pattern = (fs::temp_directory_path() / ".tmpXXXXXX").native();
  if (::mkdtemp(pattern.data()) == nullptr) return fail(CoreError::last_io());
  const fs::path folder = pattern;
  const fs::path still = folder / "still.png";
  const double time = std::isnan(at) || at < 0 ? 0 : at;
  auto ran = run_ffmpeg({"-ss", fmt::format("{:.3f}", time), "-i", path_text(path), "-frames:v",
                         "1", "-vf", fmt::format("scale='min({},iw)':-2", width), path_text(still)},
                        context, 0);
  Result<std::string> answer = fail(CoreError::io(std::make_error_code(std::errc::io_error)));
  if (!ran) {
    answer = fail(ran.error());
  } else {
    std::ifstream in(still, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.is_open() && !in.bad()) {
      answer = "data:image/png;base64," + base64(bytes);
    } else {
      answer = fail(CoreError::io(std::make_error_code(std::errc::no_such_file_or_directory)));
    }
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return answer;
}

OutJson inspect_file(const fs::path& path, const TaskContext& context) {
  const std::optional<Format> format = format_of_path(path);
  std::error_code error;
  const uintmax_t length = fs::file_size(path, error);
  OutJson info;
  info["path"] = path.native();
  info["name"] = display_name(path);
  info["size"] = error ? uintmax_t{0} : length;
  info["format"] = format ? OutJson(format_extension(*format)) : OutJson(nullptr);
  info["family"] = format ? OutJson(family_name(format_family(*format))) : OutJson(nullptr);
  info["width"] = nullptr;
  info["height"] = nullptr;
  info["duration"] = nullptr;
  info["pages"] = nullptr;
  OutJson details = OutJson::array();
  const Family family = format ? format_family(*format) : Family::page;
  const bool is_picture = format && family == Family::picture;
  const bool is_media = format && (family == Family::sound || family == Family::movie);
  if (is_picture && signature_matches(path, *format)) {
    if (auto picture = decode_picture(path)) {
      info["width"] = picture->width();
      info["height"] = picture->height();
    }
  } else if (is_media) {
    if (auto media = probe_media(path, context)) {
      if (std::isfinite(media->duration)) info["duration"] = media->duration;
      if (media->width > 0 && media->height > 0) {
        info["width"] = media->width;
        info["height"] = media->height;
      }
      for (const auto& row : media->details)
        details.push_back({row.label, row.value});
      size_t tags = 0;
      for (const auto& [key, value] : media->tags) {
        if (tags++ == 12) break;
        details.push_back({key, value});
      }
    }
  } else if (format == Format::pdf) {
    if (auto pages = pdf_page_count(path)) info["pages"] = *pages;
  }
  info["details"] = std::move(details);
  return info;
}

}  // namespace tovik
