#include "core/document/text_writers.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include <fmt/core.h>

#include "core/document/internal/link_targets.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// Joins the pieces of the blocks with a blank line between them and a final line feed.
template <class PieceFn>
std::string assemble(const Document& blocks, PieceFn piece_of) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    out += text_block_separator(i);
    out += piece_of(blocks[i]);
  }
  out += kTextEnd;
  return out;
}

std::string run_text(const Runs& runs) {
  std::string text;
  for (const TextRun& run : runs)
    text += run.text;
  return text;
}

constexpr std::string_view kPageBreakDiv = "<div style=\"page-break-after: always\"></div>";

}  // namespace

std::string plain_text_block(const Block& b) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, block::Heading> || std::is_same_v<T, block::Paragraph> ||
                      std::is_same_v<T, block::Quote>) {
          return run_text(v.runs);
        } else if constexpr (std::is_same_v<T, block::ListItem>) {
          if (v.number) return fmt::format("{}. {}", *v.number, run_text(v.runs));
          return "\u2022 " + run_text(v.runs);
        } else if constexpr (std::is_same_v<T, block::Code>) {
          return v.text;
        } else if constexpr (std::is_same_v<T, block::Rule>) {
          return "\u2014\u2014\u2014";
        } else {
          static_assert(std::is_same_v<T, block::PageBreak>);
          return "\f";
        }
      },
      b);
}

std::string write_plain_text(const Document& blocks) {
  return assemble(blocks, plain_text_block);
}

namespace {

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the "&" at `at` could be read as the start of a character reference.
bool starts_reference(std::string_view text, size_t at) {
  return at + 1 < text.size() && (text[at + 1] == '#' || is_ascii_alnum(text[at + 1]));
}

// The most backticks that stand together in the text.
size_t longest_backtick_run(std::string_view text) {
  size_t longest = 0;
  for (size_t i = 0, run = 0; i < text.size(); ++i) {
    run = text[i] == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

// Where a block's runs are written: the text of the whole block, so that a character's place
// in its line is known whichever run holds it, and what a line after a hard break starts with
// to stay inside the block.
struct MarkdownBlock {
  std::string_view text;
  std::string_view continuation;
  bool heading = false;
};

// Writes runs as Markdown whose reading gives their text back: every character that would
// otherwise be read as markup is escaped where it stands.
class MarkdownInline {
 public:
  explicit MarkdownInline(MarkdownBlock block) : block_(block) {}

  void run(const TextRun& run) {
    std::string_view text = run.text;
    if (is_blank(text)) {
      this->text(text);
      return;
    }
    std::string_view after_lead = trim_white_space_start(text);
    std::string_view core = trim_white_space_end(after_lead);
    this->text(text.substr(0, text.size() - after_lead.size()));
    // A target that would run script where the Markdown is shown leaves the text alone.
    const bool linked = run.link && !document_internal::is_script_link(*run.link);
    if (linked) out_ += '[';
    if (run.bold) out_ += "**";
    if (run.italic) out_ += '*';
    if (run.code) {
      code(core);
    } else {
      this->text(core);
    }
    if (run.italic) out_ += '*';
    if (run.bold) out_ += "**";
    if (linked) {
      out_ += "](";
      target(*run.link);
      out_ += ')';
    }
    this->text(after_lead.substr(core.size()));
  }

  std::string take() { return std::move(out_); }

 private:
  bool line_start(size_t at) const { return at == 0 || block_.text[at - 1] == '\n'; }
  bool line_end(size_t at) const {
    return at + 1 == block_.text.size() || block_.text[at + 1] == '\n';
  }

  // Plain text, standing at the next place of the block's text.
  void text(std::string_view segment) {
    for (size_t i = 0; i < segment.size(); ++i) {
      const size_t at = place_++;
      const char c = segment[i];
      const bool starts_line = line_start(at);
      switch (c) {
        case '\n':
          if (at + 1 == block_.text.size()) {
            // A backslash ending a block is text, not a line break.
            out_ += "&#10;";
          } else {
            out_ += "\\\n";
            out_.append(block_.continuation);
          }
          continue;
        case '\r':
          out_ += "&#13;";
          continue;
        case ' ':
        case '\t':
          // Readers drop white space at either end of a line, and four spaces start code.
          if (starts_line || line_end(at)) {
            out_ += c == ' ' ? "&#32;" : "&#9;";
            continue;
          }
          break;
        case '\\':
        case '`':
        case '*':
        case '[':
        case ']':
        case '<':
        case '|':
        case '~':
          out_ += '\\';
          break;
        case '_':
          // Between letters or digits it never marks emphasis, as in snake_case.
          if (i == 0 || i + 1 == segment.size() || !is_ascii_alnum(segment[i - 1]) ||
              !is_ascii_alnum(segment[i + 1])) {
            out_ += '\\';
          }
          break;
        case '&':
          if (starts_reference(segment, i)) out_ += '\\';
          break;
        case '#':
          // A heading's text may not end in what would close it.
          if (starts_line || block_.heading) out_ += '\\';
          break;
        case '>':
        case '-':
        case '+':
        case '=':
          // A quotation, a bullet, a rule or a heading's underline.
          if (starts_line) out_ += '\\';
          break;
        default:
          if (starts_line && c >= '0' && c <= '9') {
            // A number and a full stop or parenthesis start a numbered item.
            size_t digits = i;
            while (digits < segment.size() && segment[digits] >= '0' && segment[digits] <= '9')
              ++digits;
            if (digits < segment.size() && (segment[digits] == '.' || segment[digits] == ')')) {
              out_.append(segment.substr(i, digits - i));
              out_ += '\\';
              place_ += digits - i - 1;
              i = digits - 1;
              continue;
            }
          }
          break;
      }
      out_ += c;
    }
  }

  // Inline code: nothing inside is escaped, so the fence is longer than any run of backticks in
  // it; a line end reads as a space there anyway, and must not end the block's line.
  void code(std::string_view segment) {
    const std::string fence(longest_backtick_run(segment) + 1, '`');
    const bool padded = segment.starts_with('`') || segment.ends_with('`');
    out_ += fence;
    if (padded) out_ += ' ';
    for (char c : segment)
      out_ += c == '\n' || c == '\r' ? ' ' : c;
    if (padded) out_ += ' ';
    out_ += fence;
    place_ += segment.size();
  }

  // A link target, between angle brackets when it holds white space; backslashes, brackets and
  // parentheses escaped, and line ends, which no target may hold, percent-encoded.
  void target(std::string_view link) {
    const bool bracketed = link.empty() || link.find_first_of(" \t") != std::string_view::npos;
    if (bracketed) out_ += '<';
    for (size_t i = 0; i < link.size(); ++i) {
      const char c = link[i];
      switch (c) {
        case '\n':
          out_ += "%0A";
          continue;
        case '\r':
          out_ += "%0D";
          continue;
        case '\\':
        case '<':
        case '>':
        case '(':
        case ')':
          out_ += '\\';
          break;
        case '&':
          if (starts_reference(link, i)) out_ += '\\';
          break;
        default:
          break;
      }
      out_ += c;
    }
    if (bracketed) out_ += '>';
  }

  MarkdownBlock block_;
  size_t place_ = 0;
  std::string out_;
};

std::string markdown_text(const Runs& runs, std::string_view continuation, bool heading) {
  const std::string text = run_text(runs);
  MarkdownInline writer({text, continuation, heading});
  for (const TextRun& run : runs)
    writer.run(run);
  return writer.take();
}

// A heading is one line: its line feeds are written as spaces.
std::string markdown_heading(const block::Heading& heading) {
  Runs runs = heading.runs;
  for (TextRun& run : runs) {
    for (char& c : run.text) {
      if (c == '\n') c = ' ';
    }
  }
  return std::string(heading.level, '#') + " " + markdown_text(runs, {}, true);
}

// A fence longer than any run of backticks in the code, so no line of it closes the block.
std::string markdown_code(const std::string& code) {
  const std::string fence(std::max<size_t>(3, longest_backtick_run(code) + 1), '`');
  return fence + "\n" + code + "\n" + fence;
}

}  // namespace

std::string markdown_runs(const Runs& runs) {
  return markdown_text(runs, {}, false);
}

std::string markdown_block(const Block& b) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, block::Heading>) {
          return markdown_heading(v);
        } else if constexpr (std::is_same_v<T, block::Paragraph>) {
          return markdown_runs(v.runs);
        } else if constexpr (std::is_same_v<T, block::ListItem>) {
          // Lines after a break are indented to the item's text, so they stay in the item.
          std::string marker = v.number ? fmt::format("{}. ", *v.number) : "- ";
          return marker + markdown_text(v.runs, std::string(marker.size(), ' '), false);
        } else if constexpr (std::is_same_v<T, block::Quote>) {
          return "> " + markdown_text(v.runs, "> ", false);
        } else if constexpr (std::is_same_v<T, block::Code>) {
          return markdown_code(v.text);
        } else if constexpr (std::is_same_v<T, block::Rule>) {
          return "---";
        } else {
          static_assert(std::is_same_v<T, block::PageBreak>);
          return std::string(kPageBreakDiv);
        }
      },
      b);
}

std::string write_markdown(const Document& blocks) {
  return assemble(blocks, markdown_block);
}

}  // namespace tovik
