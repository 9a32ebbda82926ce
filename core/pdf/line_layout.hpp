// Line layout: styled text set into lines on the pages of a generated PDF document.
//
// The document writer (document_to_pdf.hpp) hands each block's text here with a font size, an
// indent, a line spacing and perhaps a list marker. Words are measured with the standard fonts'
// metrics, broken into lines that fit between the margins (a word wider than a whole line is cut),
// and each line is appended to the current page's contents as PDF text operators; a line that
// would run into the bottom margin starts a new page. The layout knows nothing of block kinds.
//
// Lines are broken as the words arrive and written as soon as they are full, so laying out a
// block holds only its current line besides the pages; with `PageState::page_done` set, finished
// pages leave as well, and a block of any length is set in memory that does not grow with it.
//
// Functions are pure apart from the PageState they are given; distinct states may be laid out
// on different threads at once.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf/standard_fonts.hpp"

namespace tovik {

// A fill colour, each part from 0 to 1.
struct Rgb {
  double red = 0;
  double green = 0;
  double blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// One stretch of text in one font and colour. The text is UTF-8 and may hold line feeds.
struct LayoutRun {
  std::string text;
  Rgb colour;
  StandardFont font = StandardFont::helvetica;
  friend bool operator==(const LayoutRun&, const LayoutRun&) = default;
};

// A LayoutRun that borrows its text, which must outlive the layout call.
struct LayoutText {
  std::string_view text;
  Rgb colour;
  StandardFont font = StandardFont::helvetica;
};

// The pages of a document being laid out, from top to bottom.
struct PageState {
  // Contents of the pages already finished, in order (unless `page_done` takes them).
  std::vector<std::string> finished;
  // When set, takes each page as it is finished instead of `finished`.
  std::function<void(std::string)> page_done;
  // Once a stop is requested the layout gives up before its next line, leaving the rest of the
  // text unset; the caller then abandons the document.
  std::stop_token stop;
  // Contents of the page being filled.
  std::string contents;
  // Points from the bottom of the page to the top of the next line.
  double y = 0;
  double page_width = 0;
  double page_height = 0;
  double margin = 0;

  // Finishes the current page and starts an empty one with y at the top margin.
  void new_page();
  // True when something of `height` no longer fits above the bottom margin, and the page is not
  // already at its top (so a thing taller than the page never moves on and on).
  bool full_for(double height) const;
};

// Sets the runs as lines of `size` points, `indent` points in from the left margin, each line
// `size × line_spacing` high. With a marker, line 0 also gets it in grey Helvetica 16 points to
// the left of the text. Lines that hold only white space are written as nothing but still take
// their height; no runs at all still make one (empty) line.
void layout_pdf_text(PageState& page, std::span<const LayoutRun> runs, double size, double indent,
                     double line_spacing, std::optional<std::string_view> marker = std::nullopt);

// The same for runs that borrow their text.
void layout_pdf_text_views(PageState& page, std::span<const LayoutText> runs, double size,
                           double indent, double line_spacing,
                           std::optional<std::string_view> marker = std::nullopt);

}  // namespace tovik
