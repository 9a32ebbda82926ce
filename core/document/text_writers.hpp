// The plain-text and Markdown writers: a document as one UTF-8 text.
//
// Each block becomes one piece of text; the pieces are joined with one blank line between every
// two neighbours (list items included) and the text ends with one line feed, so an empty document
// is "\n". Plain text keeps only the characters of the runs; Markdown marks the run properties
// and escapes the text, so that a CommonMark reader (ours among them) gives back the same
// blocks and text: every character that would start markup where it stands is escaped with a
// backslash, white space at either end of a line and a line feed ending a block are written as
// character references, and other line feeds as hard breaks. Code is fenced by more backticks
// than it holds. What Markdown cannot hold is changed: a heading's line feeds, and those of
// inline code, become spaces. A link whose target would run script where the Markdown is shown
// ("javascript:", "vbscript:", "data:"; is_script_link in internal/link_targets.hpp) is written
// as its text alone, as the HTML writer does. Pure functions that never fail, safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/document/document.hpp"

namespace tovik {

std::string write_plain_text(const Document& blocks);
std::string write_markdown(const Document& blocks);

// The same texts written a block at a time, for a document too long to hold whole: for the
// blocks in order, text_block_separator(i) and the block's piece, then kTextEnd.
std::string plain_text_block(const Block& b);
std::string markdown_block(const Block& b);
inline std::string_view text_block_separator(size_t index) {
  return index == 0 ? "" : "\n\n";
}
inline constexpr std::string_view kTextEnd = "\n";

// The Markdown of runs as the text of a paragraph, one run after the other with nothing between
// them. Each run is written with code, then italic, then bold markers around its text without
// the white space at its ends (which stays outside the markers), then the link around all of
// that; a blank run is written without markers or link.
std::string markdown_runs(const Runs& runs);

}  // namespace tovik
