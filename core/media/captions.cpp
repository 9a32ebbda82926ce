/*
 * Reads caption text into cues and writes cues back out as text. Reading first turns every line
 * end into a single line feed, then cuts the text into blocks at empty lines, finds timing lines
 * by their arrow, and builds a cue from each one whose two times both read. Writing rounds a time
 * to whole milliseconds before splitting it into fields. The conversion at the end picks the
 * syntax, parses, refuses a source without cues, builds the whole output in memory and only then
 * writes it.
 */
#include "core/media/captions.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include <fmt/core.h>

#include "core/base/paths.hpp"
#include "core/text/text_file.hpp"
#include "core/text/text_pieces.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

constexpr std::string_view kArrow = "-->";

// A "\r" before "\n" is dropped because the "\n" is kept on the next step; a lone "\r" becomes
// "\n". So "a\r\r\nb" gives "a\n\nb".
std::string unix_line_ends(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out.push_back(text[i]);
    } else if (i + 1 >= text.size() || text[i + 1] != '\n') {
      out.push_back('\n');
    }
  }
  return out;
}

// The lines are views into the block's storage, which must outlive them. One closing line feed is
// removed first, so that it does not count as an extra empty line.
std::vector<std::string_view> block_lines(std::string_view block) {
  if (block.empty()) return {};
  if (block.back() == '\n') block.remove_suffix(1);
  return split_pieces(block, "\n");
}

// A decimal number: an optional sign, digits with an optional fraction (at least one digit in
// all), and an optional exponent. Unlike std::from_chars alone, no "inf", "nan" or hexadecimal.
std::optional<double> parse_decimal(std::string_view s) {
  size_t i = 0;
  // Moves `i` past a run of digits and gives its length; 0 means there was none.
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9')
      ++i;
    return i - from;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t whole = digits();
  size_t fraction = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    fraction = digits();
  }
  // Either side of the point may be missing but not both: "5." and ".5" pass, "." and "" do not.
  // This also guarantees that s[0] exists below.
  if (whole + fraction == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading "+".
  std::string_view number = s[0] == '+' ? s.substr(1) : s;
  double value = 0;
  auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
  // A number too large or too small for a double is not taken as a time.
  if (error != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// Whole milliseconds, halves away from zero; negative and NaN times are 0, and times past what
// 64 bits hold are held to the largest.
uint64_t whole_milliseconds(double seconds) {
  double ms = std::round(seconds * 1000);
  // Negated so that NaN, which fails every comparison, ends here too instead of reaching the cast.
  if (!(ms > 0)) return 0;
  // The bound is 2^64, one more than uint64_t holds; casting a double this large would be
  // undefined.
  if (ms >= 18446744073709551616.0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(ms);
}

// Rounding comes before the split so that a carry reaches the higher fields: 59.9996 becomes 60000
// ms and is written with minute 01 and second 00. Hours take two digits or more, without a limit.
std::string caption_time(double seconds, char separator) {
  uint64_t ms = whole_milliseconds(seconds);
  return fmt::format("{:02}:{:02}:{:02}{}{:03}", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                     separator, ms % 1000);
}

// Only the arrow is rewritten; tags and other "&" or "<" characters pass through unchanged.
std::string vtt_cue_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t from = 0;
  for (size_t at = text.find(kArrow); at != std::string_view::npos; at = text.find(kArrow, from)) {
    out.append(text.substr(from, at - from)).append("--&gt;");
    from = at + kArrow.size();
  }
  out.append(text.substr(from));
  return out;
}

// A line feed follows each cue's text, so a cue with empty text still leaves an empty line.
std::string captions_text(const std::vector<Cue>& cues) {
  std::string out;
  for (const Cue& cue : cues)
    out.append(cue.text).push_back('\n');
  return out;
}

}  // namespace

// Parts are folded in base 60: "1:2:3" goes 1, 62, 3723. No part is held below 60, and a sign
// counts for its own part only, so "1:-02" is 58.
std::optional<double> parse_caption_time(std::string_view text) {
  // A copy, because commas are changed in place. The parts below are views into it.
  std::string time(trim_white_space(text));
  for (char& c : time) {
    if (c == ',') c = '.';
  }
  std::vector<std::string_view> parts = split_pieces(time, ":");
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  double value = 0;
  for (std::string_view part : parts) {
    std::optional<double> number = parse_decimal(part);
    if (!number) return std::nullopt;
    value = value * 60 + *number;
  }
  return value;
}

namespace {

// The cue of a timing line and the text lines after it; none when either time does not read.
std::optional<Cue> cue_of(std::string_view timing, std::span<const std::string_view> text) {
  const size_t arrow = timing.find(kArrow);
  std::string_view after = timing.substr(arrow + kArrow.size());
  // Cuts at a second arrow if there is one; otherwise find gives npos and the whole rest stays.
  // Taking the first word then leaves out cue settings such as "align:start".
  after = after.substr(0, after.find(kArrow));
  std::optional<double> start = parse_caption_time(timing.substr(0, arrow));
  std::optional<double> end = parse_caption_time(first_word(after));
  if (!start || !end) return std::nullopt;
  Cue cue{.text = {}, .start = *start, .end = *end};
  for (std::string_view line : text) {
    if (line.empty()) continue;
    if (!cue.text.empty()) cue.text.push_back('\n');
    cue.text.append(line);
  }
  return cue;
}

// "WEBVTT" opening the text, alone or followed by white space, as a WebVTT file begins.
bool has_webvtt_signature(std::string_view text) {
  // The size is tested before the next character is looked at, and that character must be white
  // space, so "WEBVTTX" does not count.
  constexpr std::string_view kSignature = "WEBVTT";
  return text.starts_with(kSignature) &&
         (text.size() == kSignature.size() ||
          std::string_view(" \t\n\r").find(text[kSignature.size()]) != std::string_view::npos);
}

bool has_arrow(std::string_view line) {
  return line.find(kArrow) != std::string_view::npos;
}

}  // namespace

std::vector<Cue> parse_captions(std::string_view text, CaptionSyntax syntax) {
  // Blocks and lines are views into this string, so it has to live until the last cue has copied
  // its text.
  std::string source = unix_line_ends(text);
  std::vector<Cue> cues;
  for (std::string_view block : split_pieces(source, "\n\n")) {
    std::vector<std::string_view> lines = block_lines(block);
    size_t timing = 0;
    while (timing < lines.size() && !has_arrow(lines[timing]))
      ++timing;
    // In WebVTT no cue text holds "-->": a line that does is the next cue's timing line.
    while (timing < lines.size()) {
      // For SRT this stays at the end of the block, so the loop runs once and later arrow lines
      // become text.
      size_t next = lines.size();
      if (syntax == CaptionSyntax::webvtt) {
        next = timing + 1;
        while (next < lines.size() && !has_arrow(lines[next]))
          ++next;
      }
      const std::span<const std::string_view> all(lines);
      // When the times do not read, the text up to `next` is dropped with them, and the search
      // still goes on from there.
      if (std::optional<Cue> cue =
              cue_of(lines[timing], all.subspan(timing + 1, next - timing - 1)))
        cues.push_back(std::move(*cue));
      timing = next;
    }
  }
  return cues;
}

// Numbers come from the position in the list, starting at 1, whatever numbers the source had.
std::string write_srt(const std::vector<Cue>& cues) {
  std::string out;
  for (size_t i = 0; i < cues.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += fmt::format("{}\n{} --> {}\n{}\n", i + 1, caption_time(cues[i].start, ','),
                       caption_time(cues[i].end, ','), cues[i].text);
  }
  return out;
}

std::string write_vtt(const std::vector<Cue>& cues) {
  std::string out = "WEBVTT\n\n";
  for (size_t i = 0; i < cues.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += fmt::format("{} --> {}\n{}\n", caption_time(cues[i].start, '.'),
                       caption_time(cues[i].end, '.'), vtt_cue_text(cues[i].text));
  }
  return out;
}

Result<std::filesystem::path> convert_captions(const std::filesystem::path& source, Format target,
                                               const std::filesystem::path& output,
                                               const TaskContext& context) {
  if (context.cancelled()) return fail(CoreError::cancelled());
  Result<std::string> text = read_text_file(source);
  if (!text) return fail(std::move(text.error()));
  // Either sign is enough: a signed text named .srt is read as WebVTT, and so is a .vtt file
  // without its header.
  const CaptionSyntax syntax = format_of_path(source) == Format::vtt || has_webvtt_signature(*text)
                                   ? CaptionSyntax::webvtt
                                   : CaptionSyntax::srt;
  std::vector<Cue> cues = parse_captions(*text, syntax);
  // Comes before the switch, so a source without cues gives this error even when the target is
  // unsupported.
  if (cues.empty()) {
    return fail(
        error_from_message(fmt::format("No subtitles were found in {}.", display_name(source))));
  }
  std::string out;
  switch (target) {
    case Format::txt:
      out = captions_text(cues);
      break;
    case Format::srt:
      out = write_srt(cues);
      break;
    case Format::vtt:
      out = write_vtt(cues);
      break;
    default:
      return fail(error_from_message("Unsupported subtitle target."));
  }
  // The last point at which cancelling leaves the output path untouched.
  if (context.cancelled()) return fail(CoreError::cancelled());
  return write_text_file(output, out);
}

}  // namespace tovik
