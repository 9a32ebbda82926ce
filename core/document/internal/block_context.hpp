// Where a reader of nested markup stands (heading, lists, quotations) and how the runs collected
// there become one block: the Markdown reader and the HTML reader, which reads a page as its
// Markdown would, share it so that both fold nesting into the model the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/document/document.hpp"
#include "core/text/white_space.hpp"

namespace tovik::document_internal {

struct BlockContext {
  bool in_heading = false;
  uint8_t heading_level = 1;
  // One entry per open list, innermost last: the next item's number, or nothing for bullets.
  std::vector<std::optional<uint64_t>> lists;
  int32_t quote_depth = 0;

  // Appends the runs as one block (a heading, else a list item numbered by the innermost list,
  // else a quotation, else a paragraph) unless none of them has text that is not blank; leaves
  // `runs` empty either way.
  void flush(Document& blocks, Runs& runs) {
    bool has_text = false;
    for (const TextRun& run : runs)
      has_text = has_text || !is_blank(run.text);
    Runs taken = std::move(runs);
    runs.clear();
    if (!has_text) return;
    if (in_heading) {
      blocks.emplace_back(block::Heading{heading_level, std::move(taken)});
    } else if (!lists.empty()) {
      std::optional<uint32_t> number;
      if (auto& next = lists.back()) number = static_cast<uint32_t>((*next)++);
      blocks.emplace_back(block::ListItem{number, std::move(taken)});
    } else if (quote_depth > 0) {
      blocks.emplace_back(block::Quote{std::move(taken)});
    } else {
      blocks.emplace_back(block::Paragraph{std::move(taken)});
    }
  }
};

// Appends preformatted text as a code block, without the line feeds at its end that both
// Markdown's fences and HTML's pre element leave there.
inline void append_code_block(Document& blocks, std::string text) {
  while (!text.empty() && text.back() == '\n')
    text.pop_back();
  blocks.emplace_back(block::Code{std::move(text)});
}

}  // namespace tovik::document_internal
