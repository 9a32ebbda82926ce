// The document model: the one in-memory form every document conversion passes through.
//
// A document is an ordered list of `Block` values; the text inside a block is an ordered list of
// `TextRun` values. Readers build the list, one writer consumes it, and then it is dropped. The
// model is deliberately flat: seven block kinds, no nesting, and four inline properties (bold,
// italic, inline code, link). Whatever a source format has beyond this is folded into these kinds
// by its reader.
//
// Every reader guarantees, and every writer may rely on:
//   1. a `Heading` has a `level` from 1 to 6, so per-level tables can be indexed by it;
//   2. a `Heading`, `Paragraph`, `ListItem` or `Quote` has at least one run whose text is not
//      blank (see `is_blank` in core/text/white_space.hpp); a single run may be blank;
//   3. a block's text is the concatenation of its runs' texts, nothing inserted between them;
//   4. nesting is flattened: no list or quotation depth is recorded;
//   5. `Code` text may be empty;
//   6. only the Markdown reader (and the HTML reader through it) sets `link` and `code`.
//
// These are plain values with no identity and no shared state: copy them freely, and use them
// from any thread as any other value type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace tovik {

// One stretch of inline text with uniform formatting.
struct TextRun {
  // UTF-8; may hold line feeds (a line break inside the block) and tabs; may be blank.
  std::string text = {};
  // The hyperlink target as written in the source; absent outside a link.
  std::optional<std::string> link = std::nullopt;
  bool bold = false;
  bool italic = false;
  // Inline code, shown in a monospaced font.
  bool code = false;

  friend bool operator==(const TextRun&, const TextRun&) = default;
};

using Runs = std::vector<TextRun>;

// The seven kinds a block can be.
namespace block {

// A heading; level 1 is the highest, 6 the lowest.
struct Heading {
  uint8_t level = 1;
  Runs runs;
  friend bool operator==(const Heading&, const Heading&) = default;
};

// An ordinary paragraph (also a Markdown table row, and one text piece of a PDF page).
struct Paragraph {
  Runs runs;
  friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

// One list item: `number` is present exactly for an item of an ordered list (0 is valid).
struct ListItem {
  std::optional<uint32_t> number;
  Runs runs;
  friend bool operator==(const ListItem&, const ListItem&) = default;
};

// One paragraph inside a block quotation.
struct Quote {
  Runs runs;
  friend bool operator==(const Quote&, const Quote&) = default;
};

// Preformatted text, kept line for line; lines are separated by line feeds.
struct Code {
  std::string text = {};
  friend bool operator==(const Code&, const Code&) = default;
};

// A horizontal rule (thematic break).
struct Rule {
  friend bool operator==(const Rule&, const Rule&) = default;
};

// A forced page break.
struct PageBreak {
  friend bool operator==(const PageBreak&, const PageBreak&) = default;
};

}  // namespace block

using Block = std::variant<block::Heading, block::Paragraph, block::ListItem, block::Quote,
                           block::Code, block::Rule, block::PageBreak>;

// A whole document in reading order; it may be empty.
using Document = std::vector<Block>;

// A run of plain text: no link and no formatting.
inline TextRun plain_run(std::string text) {
  return TextRun{std::move(text), std::nullopt};
}

}  // namespace tovik
