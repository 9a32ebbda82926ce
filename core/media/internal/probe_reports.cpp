/*
 * Builds a MediaInfo from either kind of report. The JSON path parses the whole text, then reaches
 * its values through `member` and the typed helpers, which turn a missing or wrongly typed value
 * into null, nothing or a default, so an odd report leaves gaps instead of failing. The summary
 * path scans plain text, measuring runs of digits with `digits_at` and converting them with
 * `group_value`. Both describe the first video stream that is no cover picture and the first audio
 * stream.
 */
#include "core/media/internal/probe_reports.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/base/utf8.hpp"
#include "core/media/internal/numbers.hpp"

namespace tovik::media_internal {

namespace {

using nlohmann::json;

// Gives null for a value that is not an object as well as for an absent key, so lookups need no
// type check before them. The pointer looks into `object` and holds only while that lives
// unchanged.
const json* member(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

const std::string* string_member(const json& object, std::string_view key) {
  const json* value = member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// A length or rate as ffprobe writes it ("12.345000"); "N/A" and the like read as nothing.
std::optional<double> decimal_member(const json& object, std::string_view key) {
  const std::string* text = string_member(object, key);
  if (!text) return std::nullopt;
  auto value = read_decimal(*text);
  // read_decimal accepts "inf" and "nan", which would otherwise reach the duration and the bit
  // rate row.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

uint32_t size_member(const json& stream, std::string_view key) {
  const json* value = member(stream, key);
  if (!value) return 0;
  // is_number_integer is true for unsigned numbers too, so the unsigned test comes first. A value
  // beyond 32 bits gives 0 instead of wrapping: 4294967297 would otherwise become 1.
  if (value->is_number_unsigned()) {
    auto n = value->get<uint64_t>();
    return n <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(n) : 0;
  }
  if (value->is_number_integer()) {
    auto n = value->get<int64_t>();
    return n >= 0 && n <= std::numeric_limits<uint32_t>::max() ? static_cast<uint32_t>(n) : 0;
  }
  return 0;
}

// Prints the number as the report has it, without the range check of size_member: -1 shows as "-1"
// here, while `audio_channels` gets 0.
std::string channels_text(const json& stream) {
  const json* value = member(stream, "channels");
  if (value && value->is_number_unsigned()) return fmt::format("{}", value->get<uint64_t>());
  if (value && value->is_number_integer()) return fmt::format("{}", value->get<int64_t>());
  return "0";
}

bool is_cover_picture(const json& stream) {
  const json* disposition = member(stream, "disposition");
  const json* attached = disposition ? member(*disposition, "attached_pic") : nullptr;
  return attached && attached->is_number_integer() && attached->get<int64_t>() == 1;
}

std::string codec_text(const json& stream) {
  if (const std::string* name = string_member(stream, "codec_long_name")) return *name;
  if (const std::string* name = string_member(stream, "codec_name")) return *name;
  return "?";
}

// The reader's own description, without its "[json.exception.parse_error.101] " label.
std::string description(const json::exception& e) {
  std::string_view text = e.what();
  if (text.starts_with('[')) {
    size_t close = text.find("] ");
    if (close != std::string_view::npos) text.remove_prefix(close + 2);
  }
  return std::string(text);
}

// Gives 0 at or past the end of `text`, so callers may pass the index just behind a separator
// unchecked.
size_t digits_at(std::string_view text, size_t at) {
  size_t n = 0;
  while (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9')
    ++n;
  return n;
}

// A run of seconds may hold several dots; "1.2.3" is no number and counts as 0.
double group_value(std::string_view group) {
  return read_decimal(group).value_or(0);
}

}  // namespace

double summary_duration(std::string_view text) {
  constexpr std::string_view kKey = "Duration: ";
  // A "Duration: " without the full shape after it is passed over and the search goes on.
  // "Duration: 00:01:02.50" gives 0 * 3600 + 1 * 60 + 2.5 = 62.5.
  for (size_t at = text.find(kKey); at != std::string_view::npos; at = text.find(kKey, at + 1)) {
    size_t p = at + kKey.size();
    size_t h = digits_at(text, p);
    if (h == 0 || p + h >= text.size() || text[p + h] != ':') continue;
    size_t m_at = p + h + 1;
    size_t m = digits_at(text, m_at);
    if (m == 0 || m_at + m >= text.size() || text[m_at + m] != ':') continue;
    size_t s_at = m_at + m + 1;
    size_t s = 0;
    while (s_at + s < text.size() &&
           (text[s_at + s] == '.' || (text[s_at + s] >= '0' && text[s_at + s] <= '9')))
      ++s;
    if (s == 0) continue;
    return group_value(text.substr(p, h)) * 3600 + group_value(text.substr(m_at, m)) * 60 +
           group_value(text.substr(s_at, s));
  }
  return 0;
}

namespace {

// The first ", WxH" in a stream line with two to five digits on each side.
std::optional<std::pair<uint32_t, uint32_t>> summary_size(std::string_view line) {
  for (size_t at = line.find(", "); at != std::string_view::npos; at = line.find(", ", at + 1)) {
    size_t w_at = at + 2;
    size_t w = digits_at(line, w_at);
    // Two digits at least refuse a hexadecimal tag such as "0x31637661", which has a lone 0 before
    // its x; five at most keep the value well within 32 bits.
    if (w < 2 || w > 5 || w_at + w >= line.size() || line[w_at + w] != 'x') continue;
    size_t h_at = w_at + w + 1;
    size_t h = digits_at(line, h_at);
    if (h < 2) continue;
    // A longer run of height digits is cut to its first five, where a width that long refuses the
    // field.
    h = std::min<size_t>(h, 5);
    return std::pair{static_cast<uint32_t>(group_value(line.substr(w_at, w))),
                     static_cast<uint32_t>(group_value(line.substr(h_at, h)))};
  }
  return std::nullopt;
}

// The channel count a stream line spells as a layout word or as "{n} channels"; 0 for the other
// layouts, whose names do not say their count plainly.
uint32_t summary_channels(std::string_view line) {
  for (size_t at = line.find(", "); at != std::string_view::npos; at = line.find(", ", at + 1)) {
    std::string_view field = line.substr(at + 2);
    field = field.substr(0, field.find(','));
    if (field == "mono") return 1;
    if (field == "stereo") return 2;
    // "3 channels" has one digit followed by exactly " channels" and gives 3. "5.1" leaves ".1"
    // after its digit, matches nothing, and the line ends at 0.
    size_t n = digits_at(field, 0);
    if (n > 0 && n <= 3 && field.substr(n) == " channels") {
      return static_cast<uint32_t>(group_value(field.substr(0, n)));
    }
  }
  return 0;
}

}  // namespace

Result<MediaInfo> media_info_from_ffprobe(std::string_view report, std::string_view program) {
  json root;
  try {
    // A tag in a legacy encoding must not make the whole file unreadable.
    root = json::parse(lossy_utf8(report));
  } catch (const json::exception& e) {
    return fail(error_from_message(
        fmt::format("Couldn't read the report of {}: {}.", program, description(e))));
  }

  MediaInfo info;
  // Valid JSON without the expected members, such as "[]", gives a MediaInfo with its defaults,
  // not an error.
  if (const json* format = member(root, "format"); format && format->is_object()) {
    info.duration = decimal_member(*format, "duration").value_or(0);
    if (info.duration < 0) info.duration = 0;
    if (const json* tags = member(*format, "tags")) {
      // A name that comes twice keeps its last value.
      for (auto& [name, value] : tag_entries(*tags))
        info.tags[std::move(name)] = std::move(value);
    }
    if (const std::string* name = string_member(*format, "format_long_name")) {
      info.details.push_back({"Container", *name});
    }
    if (info.duration > 0) info.details.push_back({"Duration", format_duration(info.duration)});
    // A rate of 128500 is 128.5 and shows as 129; the format alone would round it to the even 128.
    if (auto rate = decimal_member(*format, "bit_rate")) {
      // Whole kilobits, halves away from zero; "+ 0.0" keeps a tiny negative from showing "-0".
      info.details.push_back(
          {"Bit rate", fmt::format("{:.0f} kb/s", std::round(*rate / 1000) + 0.0)});
    }
  }

  const json* streams = member(root, "streams");
  if (streams && streams->is_array()) {
    bool video_taken = false;
    bool audio_taken = false;
    for (const json& stream : *streams) {
      if (!stream.is_object()) continue;
      const std::string* type = string_member(stream, "codec_type");
      if (!type) continue;
      if (*type == "video") {
        // A cover picture is passed over without setting `video_taken`, so a real video stream
        // listed after it is still read.
        if (video_taken || is_cover_picture(stream)) continue;
        video_taken = true;
        info.has_video = true;
        info.width = size_member(stream, "width");
        info.height = size_member(stream, "height");
        info.details.push_back(
            {"Video", fmt::format("{}, {}\u00d7{}", codec_text(stream), info.width, info.height)});
      } else if (*type == "audio") {
        if (audio_taken) continue;
        audio_taken = true;
        info.has_audio = true;
        info.audio_channels = size_member(stream, "channels");
        const std::string* rate = string_member(stream, "sample_rate");
        info.details.push_back({"Audio", fmt::format("{}, {} Hz, {} ch", codec_text(stream),
                                                     rate ? *rate : "?", channels_text(stream))});
      }
    }
  }
  return info;
}

MediaInfo media_info_from_ffmpeg_summary(std::string_view summary) {
  MediaInfo info;
  info.duration = summary_duration(summary);
  // Each turn removes a line with its newline, or all that is left when there is none, so the loop
  // ends and an unterminated last line is still read.
  for (std::string_view rest = summary; !rest.empty();) {
    size_t feed = rest.find('\n');
    std::string_view line = rest.substr(0, feed);
    rest.remove_prefix(feed == std::string_view::npos ? rest.size() : feed + 1);
    if (line.find("Stream #") == std::string_view::npos) continue;
    if (line.find("Video:") != std::string_view::npos &&
        line.find("attached pic") == std::string_view::npos && !info.has_video) {
      // The flag also marks the first video stream as taken: when its size can't be read, later
      // video lines are not asked for one.
      info.has_video = true;
      if (auto size = summary_size(line)) std::tie(info.width, info.height) = *size;
    }
    if (line.find("Audio:") != std::string_view::npos && !info.has_audio) {
      info.has_audio = true;
      info.audio_channels = summary_channels(line);
    }
  }
  // This row is added even for a duration of 0, where the ffprobe path leaves it out.
  info.details.push_back({"Duration", format_duration(info.duration)});
  return info;
}

}  // namespace tovik::media_internal
