// Line layout: styled text set into lines on the pages of a generated PDF document.
//
// The document writer (document_to_pdf.hpp) hands each block's text here with a font size, an
// indent, a line spacing and perhaps a list marker. Words are measured with the standard fonts'
// metrics, broken into lines that fit between the margins (a word wider than a whole line is cut),
// and each line is appended to the current page's contents as PDF text operators; a line that
// would run into the bottom margin starts a new page. The layout knows nothing of block kinds.
//
// Functions are pure apart from the PageState they are given; distinct states may be laid out
// on different threads at once.
#pragma once

#include <optional>
#include <span>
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

// The pages of a document being laid out, from top to bottom.
struct PageState {
  // Contents of the pages already finished, in order.
  std::vector<std::string> finished;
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

}  // namespace tovik
