// The plain-text reader: plain text as blocks of the document model.
//
// Every stretch of text between blank lines becomes one preformatted `Code` block, so the line
// breaks of a text file survive any conversion; a form feed standing alone between blank lines
// (as the plain-text writer writes a page break) becomes a `PageBreak`. Windows line ends read
// the same as Unix ones. Pure functions, safe on any thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/document/document.hpp"

namespace tovik {

Document read_plain_text(std::string_view text);

// The block for one piece between blank lines, or nothing for a blank piece.
std::optional<Block> text_piece_block(std::string_view piece);

}  // namespace tovik
