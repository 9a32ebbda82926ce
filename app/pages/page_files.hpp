// What the pages' scheme and the asset scheme answer, as pure functions of the request, so the
// rules are tested without a web view: the MIME type by extension, the content security policy
// sent with every page response, a page path kept inside the pages' folder, and byte ranges.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tovik {

// The policy of every page response: commands travel over the bridge, local media over the
// asset scheme and, when it runs, the loopback file server at `file_origin`
// ("http://127.0.0.1:PORT"), nothing from outside the program.
std::string page_security_policy(std::optional<std::string_view> file_origin);

// The pages' own copy of the policy (a meta element of the HTML) names the local file server by
// a placeholder, kFileServerPlaceholder; a page is served with the server's origin in its place,
// or without it when the server does not run, so that copy admits exactly what the header does.
inline constexpr std::string_view kFileServerPlaceholder = "http://asset.localhost";
std::string with_file_origin(std::string_view html, std::optional<std::string_view> file_origin);

// The most one ranged answer for a local file carries; the player asks again for the rest.
inline constexpr uint64_t kAssetRangeLimit = 8u << 20;

std::string_view mime_type_for(const std::filesystem::path& path);

// The file under `root` for a page path ("/index.html", "/assets/app.js"), or none when the path
// would leave the folder or names no file there. An empty path or "/" is the index.
std::optional<std::filesystem::path> page_file(const std::filesystem::path& root,
                                               std::string_view request_path);

struct ByteRange {
  uint64_t first = 0;
  uint64_t last = 0;  // inclusive

  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// What a "Range" header asks of a file of `size` bytes, read exactly as HTTP writes it (RFC 9110,
// section 14): the one range to send, at most `limit` bytes long (a longer one is cut there; the
// player asks again for the rest), with a last position past the end taken as the end; or none
// of the file, when the range starts past its end or asks for the last 0 bytes; or the whole
// file, when the header is not one this server reads: absent, of another unit, malformed in any
// way (white space where none belongs, a sign, letters, a last position before the first), or
// asking several ranges, which this server does not send.
struct RangeRequest {
  enum class Kind { whole_file, range, unsatisfiable };
  Kind kind = Kind::whole_file;
  ByteRange range;  // for Kind::range

  friend bool operator==(const RangeRequest&, const RangeRequest&) = default;
};
RangeRequest parse_byte_range(std::optional<std::string_view> header, uint64_t size,
                              uint64_t limit);

// What the asset scheme answers: 404 for anything but a regular file (a folder is never listed),
// 200 with the whole file when no range is asked for (or the header is not read, above), 206
// with the one range (at most `limit` bytes) of a "Range" header, and 416 for a range that lies
// past the end.
struct AssetPlan {
  unsigned status = 404;
  uint64_t size = 0;
  uint64_t first = 0;
  uint64_t length = 0;
  // "bytes 0-99/500" for 206, "bytes */500" for 416, else empty.
  std::string content_range;

  friend bool operator==(const AssetPlan&, const AssetPlan&) = default;
};

// Looks at the file (following links) without opening it.
AssetPlan plan_asset_answer(const std::optional<std::filesystem::path>& file,
                            std::optional<std::string_view> range_header, uint64_t limit);

}  // namespace tovik
