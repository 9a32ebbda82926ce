// What a drawing would ask of the SVG renderer, judged from its text before it is parsed: how
// deep it would make the renderer recurse, and what its filters would cost.
//
// The renderer draws an element by drawing its children and what it refers to (a <use>'s
// element, a pattern, marker, mask, clip path or filter named by url(#id), an feImage's
// element, another drawing's element or the whole of it, what an <xi:include> brings) inside its
// own call, so each element on that road takes a slice of the drawing thread's stack; a chain of
// a thousand references ends the process. The depth is the most elements on one such road,
// found without recursion however deep the text nests, over the drawing, the drawings it links
// to and those it holds at data: addresses together: a reference the style sheets make counts
// from every element its rule's selector may match (from every element, for a selector more
// than a type, a class or an id, or a rule this reading does not follow), and where references
// go round in a circle (which the renderer stops only once it is back at the start) every
// element of the circle counts. Past a million elements, or a million references, the depth is
// taken to be without end.
//
// The renderer cannot be stopped while it draws, and a few bytes of filter ask it for minutes:
// a chain of blurs, a wide morphology, noise of many octaves, over the whole canvas and again for
// every element that uses it (through <use>, patterns and masks too). Each filter primitive is
// weighed in nanoseconds of one core per pixel (measured on the renderer) over the pixels its
// filter's region may cover, and for the canvas-sized surfaces it makes. The region is found
// from the filtered element's box as its text gives it (a shape's size and points, a path's
// data, a text's length in its font's size, a group's children together) where nothing above it
// but translations moves it, else it is the whole canvas. An element costs its filters, its
// children and what it refers to; the drawing costs what its roots do; a style sheet's filter is
// taken to apply to every element. Some primitives the renderer cannot take at all (a convolution
// kernel of more than 400 numbers ends the process) are refused outright. Pure functions, safe on
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovik::picture_internal {

// A start or end tag of an XML document, as far as the scans of a drawing's text need it.
struct SvgAttribute {
  std::string_view name;
  std::string_view value;  // between its quotes, references not decoded
  std::string_view text;   // as written, name to closing quote
};
struct SvgTag {
  std::string_view full_name;  // with its prefix
  std::string_view name;       // without it
  bool closing = false;
  bool empty = false;  // closed by "/>"
  std::vector<SvgAttribute> attributes;
  size_t end = 0;  // one past its '>'

  // The value of the attribute whose name, without its prefix, is `wanted`; "" when none.
  std::string_view get(std::string_view wanted) const;
};

bool svg_name_char(char c);

// `text` with each percent sign followed by two hexadecimal digits replaced by the byte they
// give.
std::string percent_decoded(std::string_view text);

// `text` with XML's five named references and its character references replaced; any other
// reference stays as written.
std::string decode_xml_references(std::string_view text);

// The tag that starts at doc[at] == '<', or nothing when none reads there.
std::optional<SvgTag> read_svg_tag(std::string_view doc, size_t at);

// A document's text as the parser reads it and the scans must: the parser takes UTF-16 by its
// byte-order mark, and the scans, which read bytes as ASCII, see it decoded. What they cannot read
// that way (UTF-16 without a mark, UTF-32, EBCDIC, an encoding declared that does not keep ASCII
// as ASCII) is refused.
struct ScanText {
  std::optional<std::string> utf8;     // the text decoded, where its bytes are not read as they are
  std::optional<std::string> refusal;  // why the scans cannot read it, as a phrase
};
ScanText scan_text(std::string_view bytes);

// About ten seconds of one core: a drawing whose filters would cost more is not drawn.
inline constexpr double kFilterBudgetNs = 1e10;

struct SvgCost {
  // Nanoseconds of one core, what the filters take.
  double ns = 0;
  // The most canvas-sized surfaces one filter holds at once.
  uint32_t surfaces = 0;
  // Why the renderer cannot draw the drawing at all, as a phrase ("a convolution kernel of more
  // than 400 numbers"); nothing when it can.
  std::optional<std::string> refusal;
  // The most elements on one road of the renderer's recursion.
  size_t depth = 0;
};

// A drawing the drawing links to: its text and its name relative to the drawing's folder.
struct SvgLinked {
  std::string_view text;
  std::string_view place;
};

// The cost of drawing `doc` at `scale` (canvas pixels per user unit) on a canvas of that many
// pixels a side, with the drawings it links to, which it may draw or include anywhere and which
// may draw each other, and the style sheets it links to, whose rules apply to all of them. What
// they draw from data: addresses counts as theirs. Without `with_depth` the depth is not sought
// (it stays 0 unless the scan passes its reach), for a caller that has it already.
SvgCost svg_cost(std::string_view doc, double scale, double canvas_width, double canvas_height,
                 std::span<const std::string_view> linked_sheets = {},
                 std::span<const SvgLinked> linked_drawings = {}, bool with_depth = true);

}  // namespace tovik::picture_internal
