/*
 * Builds one RTF string from a Document: the fixed header, then what block_group gives for each
 * block, then the closing brace. Text reaches the output through rtf_escape, by way of rtf_runs
 * and rtf_run or, for code blocks, directly. Formatting is set inside brace groups, so it ends
 * with its block or run and is never switched off by hand.
 */
#include "core/document/rtf_writer.hpp"

#include <cstdint>
#include <iterator>
#include <type_traits>

#include <fmt/format.h>

#include "core/base/utf8.hpp"

namespace tovik {

namespace {

// The first brace stays open until write_rtf closes it. Font numbers matter elsewhere: rtf_run and
// code blocks select \f1.
constexpr std::string_view kHeader =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Helvetica;}{\\f1\\fmodern Courier "
    "New;}}\n"
    "\\f0\\fs24\n";

// Sizes are in half points, so 44 is 22 point. Levels outside 1 to 4, 0 included, get the body's
// 24.
int rtf_heading_size(uint8_t level) {
  switch (level) {
    case 1:
      return 44;
    case 2:
      return 36;
    case 3:
      return 30;
    case 4:
      return 26;
    default:
      return 24;
  }
}

void append_unit(std::string& out, uint32_t unit) {
  fmt::format_to(std::back_inserter(out), "\\u{}?", static_cast<int16_t>(unit));
}

std::string block_group(const Block& b) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, block::Heading>) {
          // Doubled braces are fmt's escape for one literal brace; the plain concatenations below
          // use single ones.
          return fmt::format("{{\\pard\\sb240\\sa120\\b\\fs{} {}\\par}}", rtf_heading_size(v.level),
                             rtf_runs(v.runs));
        } else if constexpr (std::is_same_v<T, block::Paragraph>) {
          return "{\\pard\\sa160 " + rtf_runs(v.runs) + "\\par}";
        } else if constexpr (std::is_same_v<T, block::ListItem>) {
          if (v.number) {
            return fmt::format("{{\\pard\\li360\\fi-240\\sa80 {}.\\tab {}\\par}}", *v.number,
                               rtf_runs(v.runs));
          }
          return "{\\pard\\li360\\fi-240\\sa80 \\bullet\\tab " + rtf_runs(v.runs) + "\\par}";
        } else if constexpr (std::is_same_v<T, block::Quote>) {
          return "{\\pard\\li480\\sa160\\i " + rtf_runs(v.runs) + "\\par}";
        } else if constexpr (std::is_same_v<T, block::Code>) {
          return "{\\pard\\sa160\\f1\\fs20 " + rtf_escape(v.text) + "\\par}";
        } else if constexpr (std::is_same_v<T, block::Rule>) {
          return "{\\pard\\brdrb\\brdrs\\brdrw10\\sa160 \\par}";
        } else {
          // A new block kind stops the build here instead of being written as a page break.
          static_assert(std::is_same_v<T, block::PageBreak>);
          return "\\page";
        }
      },
      b);
}

}  // namespace

std::string rtf_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    // Where char is signed, a byte from 0x80 on would be negative and pass for ASCII without this
    // cast.
    auto c = static_cast<unsigned char>(text.front());
    if (c < 0x80) {
      switch (c) {
        case '\t':
          out += "\\tab ";
          break;
        case '\n':
          out += "\\line ";
          break;
        case '\\':
        case '{':
        case '}':
          out += '\\';
          out += static_cast<char>(c);
          break;
        default:
          out += static_cast<char>(c);
      }
      text.remove_prefix(1);
      continue;
    }
    Utf8Char ch = decode_utf8_char(text);
    text.remove_prefix(ch.length);
    uint32_t value = ch.value;
    if (value >= 0x10000) {
      // U+1F600 less 0x10000 is 0xF600: its upper bits, 0x3D, give 0xD83D and its lower ten,
      // 0x200, give 0xDE00.
      value -= 0x10000;
      append_unit(out, 0xD800 + (value >> 10));
      append_unit(out, 0xDC00 + (value & 0x3FF));
    } else {
      append_unit(out, value);
    }
  }
  return out;
}

std::string rtf_run(const TextRun& run) {
  std::string words;
  if (run.bold) words += "\\b";
  if (run.italic) words += "\\i";
  if (run.code) words += "\\f1";
  if (words.empty()) return rtf_escape(run.text);
  // The space ends the last control word and is consumed by the reader; without it, letters or
  // digits of the text would join that word.
  return "{" + words + " " + rtf_escape(run.text) + "}";
}

std::string rtf_runs(const Runs& runs) {
  std::string out;
  for (const TextRun& run : runs)
    out += rtf_run(run);
  return out;
}

std::string write_rtf(const Document& blocks) {
  std::string out(kHeader);
  for (const Block& b : blocks) {
    out += block_group(b);
    out += '\n';
  }
  out += '}';
  return out;
}

}  // namespace tovik
