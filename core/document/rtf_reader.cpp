#include "core/document/rtf_reader.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// The groups whose content is not text of the document, recognised when the group starts with
// one of them. Matched as prefixes, so "\headerl" and "\footerf" count too.
constexpr std::array<std::string_view, 11> kSkippedDestinations = {
    "\\*",      "\\fonttbl", "\\colortbl",  "\\stylesheet",       "\\info", "\\pict", "\\object",
    "\\header", "\\footer",  "\\listtable", "\\listoverridetable"};

// Windows-1252 as the WHATWG Encoding Standard maps 80 to 9F; the five unassigned bytes map to
// the control characters of the same value.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t windows_1252(uint8_t byte) {
  if (byte >= 0x80 && byte <= 0x9F) return kWindows1252High[byte - 0x80];
  return byte;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

struct Group {
  bool bold = false;
  bool italic = false;
  bool skipped = false;
  // How many fallback characters follow each "\u" in this group ("\ucN"; 1 by default).
  int32_t unicode_skip = 1;
  // Inside the properties of a nested table's row, skipped but for the row's end ("\nestrow").
  bool nested_row = false;
};

// Where a nested table's row is defined, and ended.
constexpr std::string_view kNestedRowProperties = "\\*\\nesttableprops";

class RtfReader {
 public:
  explicit RtfReader(std::string_view text) : text_(text) {}

  Document read() {
    while (pos_ < text_.size())
      step();
    flush_rtf_text();
    flush_rtf_paragraph();
    return std::move(blocks_);
  }

 private:
  Group& group() { return groups_.back(); }

  void step() {
    char c = text_[pos_];
    if (c == '\n' || c == '\r') {
      ++pos_;
    } else if (c == '{') {
      open_group();
    } else if (c == '}') {
      ++pos_;
      flush_rtf_text();
      if (groups_.size() > 1) groups_.pop_back();
      skip_left_ = 0;
    } else if (c == '\\') {
      backslash();
    } else {
      size_t length = decode_utf8_char(text_.substr(pos_)).length;
      std::string_view character = text_.substr(pos_, length);
      pos_ += length;
      if (skip_left_ > 0) {
        --skip_left_;
      } else if (!group().skipped) {
        add(character);
      }
    }
  }

  void open_group() {
    ++pos_;
    flush_rtf_text();
    Group inner = group();
    std::string_view rest = text_.substr(pos_);
    for (std::string_view destination : kSkippedDestinations) {
      if (rest.starts_with(destination)) inner.skipped = true;
    }
    if (rest.starts_with(kNestedRowProperties)) inner.nested_row = true;
    groups_.push_back(inner);
    skip_left_ = 0;
  }

  void backslash() {
    ++pos_;
    if (pos_ >= text_.size()) return;
    char next = text_[pos_];
    if (is_ascii_letter(next)) return control_word();
    if (next == '\'') return hex_escape();
    size_t length = decode_utf8_char(text_.substr(pos_)).length;
    pos_ += length;
    if (group().skipped) return;
    if (next == '\\' || next == '{' || next == '}') {
      add(std::string_view(&text_[pos_ - 1], 1));
    } else if (next == '~') {
      add("\u00A0");
    } else if (next == '\n' || next == '\r') {
      // A backslash before a line end is the old spelling of "\par", still written by some
      // editors for every paragraph end.
      flush_rtf_text();
      flush_rtf_paragraph();
    }
  }

  void hex_escape() {
    ++pos_;  // the apostrophe
    int digits[2];
    for (int& digit : digits) {
      if (pos_ >= text_.size()) return;
      digit = hex_value(text_[pos_]);
      pos_ += decode_utf8_char(text_.substr(pos_)).length;
    }
    if (digits[0] < 0 || digits[1] < 0) return;
    if (skip_left_ > 0) {
      --skip_left_;
      return;
    }
    if (group().skipped) return;
    std::string character;
    append_utf8(character, windows_1252(static_cast<uint8_t>(digits[0] << 4 | digits[1])));
    add(character);
  }

  void control_word() {
    size_t start = pos_;
    while (pos_ < text_.size() && is_ascii_letter(text_[pos_]))
      ++pos_;
    std::string_view name = text_.substr(start, pos_ - start);
    std::optional<int32_t> parameter;
    if (pos_ < text_.size() && (text_[pos_] == '-' || (text_[pos_] >= '0' && text_[pos_] <= '9'))) {
      size_t number_start = pos_;
      if (text_[pos_] == '-') ++pos_;
      size_t digits_start = pos_;
      while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9')
        ++pos_;
      int32_t value = 0;
      const char* first = text_.data() + number_start;
      const char* last = text_.data() + pos_;
      if (pos_ > digits_start && std::from_chars(first, last, value).ptr == last) {
        parameter = value;
      }
    }
    if (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
    if (!group().skipped) {
      act(name, parameter);
    } else if (group().nested_row && name == "nestrow") {
      end_row();
    }
  }

  // A cell's end parts its words from the next cell's, as two spaces; a row's end ends the
  // paragraph its cells make, as in the other readers.
  void end_cell() {
    flush_rtf_text();
    runs_.push_back(plain_run("  "));
  }

  void end_row() {
    flush_rtf_text();
    flush_rtf_paragraph();
  }

  void act(std::string_view name, std::optional<int32_t> parameter) {
    bool on = !(parameter && *parameter == 0);
    if (name == "b") {
      flush_rtf_text();
      group().bold = on;
    } else if (name == "i") {
      flush_rtf_text();
      group().italic = on;
    } else if (name == "plain") {
      flush_rtf_text();
      group().bold = false;
      group().italic = false;
    } else if (name == "par" || name == "sect") {
      flush_rtf_text();
      flush_rtf_paragraph();
    } else if (name == "cell" || name == "nestcell") {
      end_cell();
    } else if (name == "row" || name == "nestrow") {
      end_row();
    } else if (name == "page") {
      flush_rtf_text();
      flush_rtf_paragraph();
      blocks_.emplace_back(block::PageBreak{});
    } else if (name == "line") {
      add("\n");
    } else if (name == "tab") {
      add("\t");
    } else if (name == "u") {
      if (parameter) unicode(*parameter);
    } else if (name == "uc") {
      if (parameter && *parameter >= 0) group().unicode_skip = *parameter;
    } else if (name == "emdash") {
      add("\u2014");
    } else if (name == "endash") {
      add("\u2013");
    } else if (name == "bullet") {
      add("\u2022");
    } else if (name == "lquote") {
      add("\u2018");
    } else if (name == "rquote") {
      add("\u2019");
    } else if (name == "ldblquote") {
      add("\u201C");
    } else if (name == "rdblquote") {
      add("\u201D");
    }
  }

  // "\uN": one UTF-16 code unit (N + 65536 when negative). A pair of them spells a character
  // above U+FFFF; a lone surrogate becomes U+FFFD rather than vanishing.
  void unicode(int32_t parameter) {
    int64_t value = parameter < 0 ? int64_t{parameter} + 65536 : parameter;
    if (value >= 0xDC00 && value <= 0xDFFF && high_surrogate_) {
      char32_t joined = 0x10000 + ((char32_t{*high_surrogate_} - 0xD800) << 10) +
                        (static_cast<char32_t>(value) - 0xDC00);
      high_surrogate_.reset();
      std::string character;
      append_utf8(character, joined);
      pending_.append(character);
    } else if (value >= 0xD800 && value <= 0xDBFF) {
      resolve_surrogate();
      high_surrogate_ = static_cast<char16_t>(value);
    } else if (value >= 0 && value <= 0x10FFFF) {
      std::string character;
      append_utf8(character, static_cast<char32_t>(value));
      add(character);
    }
    skip_left_ = group().unicode_skip;
  }

  // A high surrogate that no low one followed.
  void resolve_surrogate() {
    if (!high_surrogate_) return;
    high_surrogate_.reset();
    pending_.append("\uFFFD");
  }

  void add(std::string_view characters) {
    resolve_surrogate();
    pending_.append(characters);
  }

  void flush_rtf_text() {
    resolve_surrogate();
    if (pending_.empty()) return;
    TextRun run = plain_run(std::move(pending_));
    run.bold = group().bold;
    run.italic = group().italic;
    runs_.push_back(std::move(run));
    pending_.clear();
  }

  void flush_rtf_paragraph() {
    bool has_text = false;
    for (const TextRun& run : runs_)
      has_text = has_text || !is_blank(run.text);
    if (has_text) blocks_.emplace_back(block::Paragraph{std::move(runs_)});
    runs_.clear();
  }

  std::string_view text_;
  size_t pos_ = 0;
  std::vector<Group> groups_{Group{}};
  std::string pending_;
  Runs runs_;
  Document blocks_;
  // Fallback characters still to drop after the last "\u".
  int32_t skip_left_ = 0;
  std::optional<char16_t> high_surrogate_;
};

}  // namespace

Document read_rtf(std::string_view text) {
  return RtfReader(text).read();
}

}  // namespace tovik
