// Mark: one annotation the markupPdf tool draws into a page of a PDF.
//
// A translucent highlight, a box (outlined or filled), a freehand ink stroke or a block of text.
// Coordinates are fractions of the page as displayed (its own rotation applied), from the top-left
// corner, x to the right and y downward; mapping them onto the page is the markup operation's.
// Nothing here is checked: coordinates outside 0 to 1, empty texts, colours of any form and pages
// past the end of the document are all values a mark may hold. Plain data: safe to share for
// reading, not for writing.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace tovik {

// A point of an ink stroke, in the same fractions as a mark's x and y.
struct Point {
  double x = 0;
  double y = 0;

  friend bool operator==(const Point&, const Point&) = default;
};

// The kinds of mark, named through `Mark` (Mark::Highlight and so on). They live outside the
// union only so that their member initialisers are usable inside it.
namespace marks {

struct Highlight {
  uint64_t page = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  std::string color{};

  friend bool operator==(const Highlight&, const Highlight&) = default;
};

struct Box {
  uint64_t page = 0;
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  std::string color{};
  // Fill the rectangle with the colour instead of drawing its outline.
  bool filled = false;

  friend bool operator==(const Box&, const Box&) = default;
};

struct Ink {
  uint64_t page = 0;
  // In drawing order; any number, none included.
  std::vector<Point> points{};
  std::string color{};
  // Stroke width in PDF points.
  double width = 0;

  friend bool operator==(const Ink&, const Ink&) = default;
};

struct Text {
  uint64_t page = 0;
  double x = 0;
  double y = 0;
  // Font size as a fraction of the displayed page width.
  double size = 0;
  // Line breaks separate its lines.
  std::string text{};
  std::string color{};

  friend bool operator==(const Text&, const Text&) = default;
};

}  // namespace marks

struct Mark {
  using Highlight = marks::Highlight;
  using Box = marks::Box;
  using Ink = marks::Ink;
  using Text = marks::Text;

  // Alternatives in the order of their "kind" words, which is also their index as a kind.
  std::variant<Highlight, Box, Ink, Text> value;

  friend bool operator==(const Mark&, const Mark&) = default;
};

}  // namespace tovik
