#include "core/document/text_writers.hpp"

#include <type_traits>

#include <fmt/core.h>

#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// Joins the pieces of the blocks with a blank line between them and a final line feed.
template <class PieceFn>
std::string assemble(const Document& blocks, PieceFn piece_of) {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out += "\n\n";
    out += piece_of(blocks[i]);
  }
  out += '\n';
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

std::string write_plain_text(const Document& blocks) {
  return assemble(blocks, [](const Block& b) {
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
  });
}

std::string markdown_run(const TextRun& run) {
  std::string_view text = run.text;
  if (is_blank(text)) return run.text;
  std::string_view after_lead = trim_white_space_start(text);
  std::string_view core = trim_white_space_end(after_lead);
  std::string_view lead = text.substr(0, text.size() - after_lead.size());
  std::string_view trail = after_lead.substr(core.size());

  std::string wrapped(core);
  if (run.code) wrapped = "`" + wrapped + "`";
  if (run.italic) wrapped = "*" + wrapped + "*";
  if (run.bold) wrapped = "**" + wrapped + "**";
  if (run.link) wrapped = fmt::format("[{}]({})", wrapped, *run.link);

  std::string out;
  out.reserve(lead.size() + wrapped.size() + trail.size());
  out.append(lead).append(wrapped).append(trail);
  return out;
}

std::string markdown_runs(const Runs& runs) {
  std::string out;
  for (const TextRun& run : runs)
    out += markdown_run(run);
  return out;
}

std::string write_markdown(const Document& blocks) {
  return assemble(blocks, [](const Block& b) {
    return std::visit(
        [](const auto& v) -> std::string {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, block::Heading>) {
            return std::string(v.level, '#') + " " + markdown_runs(v.runs);
          } else if constexpr (std::is_same_v<T, block::Paragraph>) {
            return markdown_runs(v.runs);
          } else if constexpr (std::is_same_v<T, block::ListItem>) {
            if (v.number) return fmt::format("{}. {}", *v.number, markdown_runs(v.runs));
            return "- " + markdown_runs(v.runs);
          } else if constexpr (std::is_same_v<T, block::Quote>) {
            return "> " + markdown_runs(v.runs);
          } else if constexpr (std::is_same_v<T, block::Code>) {
            return "```\n" + v.text + "\n```";
          } else if constexpr (std::is_same_v<T, block::Rule>) {
            return "---";
          } else {
            static_assert(std::is_same_v<T, block::PageBreak>);
            return std::string(kPageBreakDiv);
          }
        },
        b);
  });
}

}  // namespace tovik
