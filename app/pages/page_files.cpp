#include "app/pages/page_files.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace tovik {
namespace {

std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  if (text.empty()) return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string page_security_policy(std::optional<std::string_view> file_origin) {
  const std::string files = file_origin ? fmt::format(" {}", *file_origin) : std::string();
  return fmt::format(
      "default-src 'self'; img-src 'self' data: asset:{0} blob:; media-src 'self' asset:{0} blob:; "
      "style-src 'self' 'unsafe-inline'; font-src 'self' data:",
      files);
}

std::string with_file_origin(std::string_view html, std::optional<std::string_view> file_origin) {
  const std::string placeholder = fmt::format(" {}", kFileServerPlaceholder);
  const std::string origin = file_origin ? fmt::format(" {}", *file_origin) : std::string();
  std::string page;
  for (size_t at = html.find(placeholder); at != std::string_view::npos;
       at = html.find(placeholder)) {
    page.append(html.substr(0, at)).append(origin);
    html.remove_prefix(at + placeholder.size());
  }
  return page.append(html);
}

std::string_view mime_type_for(const std::filesystem::path& path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".mp4", "video/mp4"},
      {".m4v", "video/mp4"},
      {".mov", "video/quicktime"},
      {".webm", "video/webm"},
      {".mkv", "video/x-matroska"},
      {".mp3", "audio/mpeg"},
      {".m4a", "audio/mp4"},
      {".wav", "audio/wav"},
      {".flac", "audio/flac"},
      {".ogg", "audio/ogg"},
      {".opus", "audio/ogg"},
      {".aiff", "audio/aiff"},
  };
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const auto& [ext, type] : kTypes)
    if (extension == ext) return type;
  return "application/octet-stream";
}

std::optional<std::filesystem::path> page_file(const std::filesystem::path& root,
                                               std::string_view request_path) {
  std::filesystem::path relative;
  for (const auto& part : std::filesystem::path(std::string(request_path))) {
    if (part == "/" || part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    relative /= part;
  }
  if (relative.empty()) relative = "index.html";
  std::filesystem::path file = root / relative;
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

std::optional<ByteRange> parse_byte_range(std::string_view header, uint64_t size, uint64_t limit) {
  constexpr std::string_view kUnit = "bytes=";
  if (!header.starts_with(kUnit) || size == 0 || limit == 0) return std::nullopt;
  std::string_view bounds = header.substr(kUnit.size());
  if (bounds.find(',') != std::string_view::npos) return std::nullopt;
  size_t dash = bounds.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto first = number(bounds.substr(0, dash));
  std::string_view tail = bounds.substr(dash + 1);
  ByteRange range;
  if (!first) {
    // "bytes=-N": the last N bytes.
    auto suffix = number(tail);
    if (!suffix || *suffix == 0) return std::nullopt;
    range.first = size - std::min(*suffix, size);
    range.last = size - 1;
  } else {
    if (*first >= size) return std::nullopt;
    range.first = *first;
    range.last = size - 1;
    if (!tail.empty()) {
      auto last = number(tail);
      if (!last || *last < *first) return std::nullopt;
      range.last = std::min(*last, size - 1);
    }
  }
  range.last = std::min(range.last, range.first + limit - 1);
  return range;
}

AssetPlan plan_asset_answer(const std::optional<std::filesystem::path>& file,
                            std::optional<std::string_view> range_header, uint64_t limit) {
  AssetPlan plan;
  std::error_code error;
  if (!file || !std::filesystem::is_regular_file(*file, error)) return plan;
  plan.size = std::filesystem::file_size(*file, error);
  if (error) return plan;
  if (!range_header) {
    plan.status = 200;
    plan.length = plan.size;
    return plan;
  }
  auto range = parse_byte_range(*range_header, plan.size, limit);
  if (!range) {
    plan.status = 416;
    plan.content_range = fmt::format("bytes */{}", plan.size);
    return plan;
  }
  plan.status = 206;
  plan.first = range->first;
  plan.length = range->last - range->first + 1;
  plan.content_range = fmt::format("bytes {}-{}/{}", range->first, range->last, plan.size);
  return plan;
}

}  // namespace tovik
