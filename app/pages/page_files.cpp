/*
 * Decides how requests for page files and local media are answered, without reading any file's
 * contents. `page_file` and `mime_type_for` map a request to a file and its type, and
 * `page_security_policy` and `with_file_origin` put the file server's origin where the page needs
 * it. For media, `plan_asset_answer` takes the file's size, has `parse_byte_range` read the range
 * header, and turns the outcome into a status, an offset and a length. A range header that cannot
 * be understood is ignored, so the whole file is planned.
 */
#include "app/pages/page_files.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <system_error>
#include <utility>

#include <fmt/format.h>

namespace tovik {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_white_space(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim_start(std::string_view text) {
  while (!text.empty() && is_white_space(text.front()))
    text.remove_prefix(1);
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_white_space(text.back()))
    text.remove_suffix(1);
  return text;
}

// A position: one digit or more and nothing else. However many digits, the value is held at the
// largest 64 bits can hold, which lies past the end of any file.
std::optional<uint64_t> position(std::string_view text) {
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (!is_digit(c)) return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // The division tests for overflow before multiplying. Once the value sits at the maximum,
    // further digits leave it there.
    value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
  }
  return value;
}

// The sizes are compared first because `std::equal` reads as many characters of `b` as `a` has.
// The casts matter too: `tolower` is undefined for negative values.
bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// One element of a range set, "first-last", "first-" or "-suffix": the range it asks of a file of
// `size` bytes; none when it asks for nothing there; or, for an element that is not one,
// whole_file.
RangeRequest range_of(std::string_view element, uint64_t size) {
  using Kind = RangeRequest::Kind;
  const size_t dash = element.find('-');
  if (dash == std::string_view::npos) return {};
  const std::string_view head = element.substr(0, dash);
  const std::string_view tail = element.substr(dash + 1);
  if (head.empty()) {
    const std::optional<uint64_t> suffix = position(tail);
    if (!suffix) return {};
    if (*suffix == 0) return {Kind::unsatisfiable, {}};
    // The last bytes of an empty file are no bytes at all: the whole of it.
    if (size == 0) return {};
    // For 1000 bytes, "-300" gives 700 to 999; "-5000" is cut to the size and gives 0 to 999.
    return {Kind::range, {size - std::min(*suffix, size), size - 1}};
  }
  const std::optional<uint64_t> first = position(head);
  if (!first) return {};
  // Stands for an open end, as in "500-", until it is cut to the last byte below.
  std::optional<uint64_t> last = UINT64_MAX;
  if (!tail.empty()) {
    last = position(tail);
    // A backward range such as "5-3" counts as malformed, so it yields the whole file and not an
    // unsatisfiable range.
    if (!last || *last < *first) return {};
  }
  // This also catches every start in an empty file, so `size - 1` below cannot wrap.
  if (*first >= size) return {Kind::unsatisfiable, {}};
  return {Kind::range, {*first, std::min(*last, size - 1)}};
}

}  // namespace

std::string page_security_policy(std::optional<std::string_view> file_origin) {
  // The origin brings its own leading space, so that leaving it out leaves no gap in the policy.
  // It is added for images and media only.
  const std::string files = file_origin ? fmt::format(" {}", *file_origin) : std::string();
  return fmt::format(
      "default-src 'self'; img-src 'self' data: asset:{0} blob:; media-src 'self' asset:{0} blob:; "
      "style-src 'self' 'unsafe-inline'; font-src 'self' data:",
      files);
}

std::string with_file_origin(std::string_view html, std::optional<std::string_view> file_origin) {
  // The space before the placeholder is part of the match, so without an origin both vanish
  // together.
  const std::string placeholder = fmt::format(" {}", kFileServerPlaceholder);
  const std::string origin = file_origin ? fmt::format(" {}", *file_origin) : std::string();
  std::string page;
  for (size_t at = html.find(placeholder); at != std::string_view::npos;
       at = html.find(placeholder)) {
    page.append(html.substr(0, at)).append(origin);
    // The search goes on in the remaining input only; inserted origins are not searched again.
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
  // Lowered so that "A.MP4" finds ".mp4"; the table's entries must therefore stay in lower case.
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
    // Skipping the root matters: appending "/" to a path would replace it, and the result would no
    // longer lie under `root`.
    if (part == "/" || part.empty() || part == ".") continue;
    // Refused wherever it stands, even in "a/../b", which would stay inside the root.
    if (part == "..") return std::nullopt;
    relative /= part;
  }
  if (relative.empty()) relative = "index.html";
  std::filesystem::path file = root / relative;
  // With an error code, a missing or unreadable file gives false where the other overload would
  // throw.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

RangeRequest parse_byte_range(std::optional<std::string_view> header, uint64_t size,
                              uint64_t limit) {
  using Kind = RangeRequest::Kind;
  // A limit of zero has to leave here, since `limit - 1` below would wrap.
  if (!header || limit == 0) return {};
  const std::string_view value = trim_end(trim_start(*header));
  const size_t equals = value.find('=');
  if (equals == std::string_view::npos || !same_letters(value.substr(0, equals), "bytes")) {
    return {};
  }
  // The elements of the set, parted by commas with optional white space beside each comma;
  // elements left empty between commas count for nothing.
  std::string_view set = value.substr(equals + 1);
  std::optional<std::string_view> asked;
  // Ends after the last element because `from` then becomes `set.size() + 1`. A trailing comma
  // gives one more, empty element, which is skipped.
  for (size_t from = 0, count = 0; from <= set.size(); ++count) {
    size_t comma = set.find(',', from);
    if (comma == std::string_view::npos) comma = set.size();
    std::string_view element = set.substr(from, comma - from);
    // White space directly after "=" is kept, so "bytes= 0-1" is malformed and means the whole
    // file.
    if (count > 0) element = trim_start(element);
    if (comma < set.size()) element = trim_end(element);
    from = comma + 1;
    if (element.empty()) continue;
    // A second range, as in "bytes=0-1,4-5", makes the answer the whole file.
    if (asked) return {};
    asked = element;
  }
  if (!asked) return {};
  RangeRequest request = range_of(*asked, size);
  if (request.kind == Kind::range) {
    // With a limit of 100, "0-" on 1000 bytes becomes 0 to 99. Whole-file answers are not
    // shortened.
    request.range.last = std::min(request.range.last, request.range.first + (limit - 1));
  }
  return request;
}

AssetPlan plan_asset_answer(const std::optional<std::filesystem::path>& file,
                            std::optional<std::string_view> range_header, uint64_t limit) {
  AssetPlan plan;
  std::error_code error;
  if (!file || !std::filesystem::is_regular_file(*file, error)) return plan;
  plan.size = std::filesystem::file_size(*file, error);
  if (error) return plan;
  const RangeRequest request = parse_byte_range(range_header, plan.size, limit);
  switch (request.kind) {
    case RangeRequest::Kind::whole_file:
      plan.status = 200;
      plan.length = plan.size;
      break;
    case RangeRequest::Kind::unsatisfiable:
      plan.status = 416;
      plan.content_range = fmt::format("bytes */{}", plan.size);
      break;
    case RangeRequest::Kind::range: {
      const ByteRange& range = request.range;
      plan.status = 206;
      plan.first = range.first;
      // Both ends are included: 0 to 99 is 100 bytes.
      plan.length = range.last - range.first + 1;
      plan.content_range = fmt::format("bytes {}-{}/{}", range.first, range.last, plan.size);
      break;
    }
  }
  return plan;
}

}  // namespace tovik
