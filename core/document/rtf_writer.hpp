// The RTF writer: a document as Rich Text Format.
//
// The output is plain ASCII: a fixed header with a two-font table (Helvetica, and Courier New for
// code), one paragraph group per block on a line of its own, and a character group for every run
// that carries formatting. Every character from U+0080 on is written as "\u" with its UTF-16 code
// units and a "?" fallback, so any RTF reader shows it whatever its code page. Pure functions that
// never fail, safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/document/document.hpp"

namespace tovik {

std::string write_rtf(const Document& blocks);

// The RTF of runs, one after the other with nothing between them.
std::string rtf_runs(const Runs& runs);

// One run: its escaped text, inside a group opened with "\b", "\i" and "\f1" (in that order)
// when it is bold, italic or code. The link is not written.
std::string rtf_run(const TextRun& run);

// `text` made safe for RTF: tabs and line feeds as control words, "\", "{" and "}" escaped, and
// every character from U+0080 on as "\u{unit}?" per UTF-16 code unit (signed 16-bit values).
std::string rtf_escape(std::string_view text);

}  // namespace tovik
