// The plain-text and Markdown writers: a document as one UTF-8 text.
//
// Each block becomes one piece of text; the pieces are joined with one blank line between every
// two neighbours (list items included) and the text ends with one line feed, so an empty document
// is "\n". Plain text keeps only the characters of the runs; Markdown marks the run properties
// and writes nothing escaped. Pure functions that never fail, safe on any thread.
#pragma once

#include <string>

#include "core/document/document.hpp"

namespace tovik {

std::string write_plain_text(const Document& blocks);
std::string write_markdown(const Document& blocks);

// The Markdown of runs, one after the other with nothing between them.
std::string markdown_runs(const Runs& runs);

// One run in Markdown: code, then italic, then bold markers around its text without the white
// space at its ends (which stays outside the markers), then the link around all of that. A blank
// run is written as it is, without markers or link.
std::string markdown_run(const TextRun& run);

}  // namespace tovik
