#include "core/picture/internal/svg_cost.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/utf8.hpp"
#include "core/picture/internal/svg_entities.hpp"
#include "core/picture/internal/svg_links.hpp"
#include "core/text/text_file.hpp"

namespace tovik::picture_internal {

namespace {

// What one filter costs each pixel of its region before its primitives, and each pixel of the
// canvas: the source drawn again onto a surface of its own. This and the primitives' costs below
// are nanoseconds of one core measured on the renderer, drawings of 480 x 360 drawn at 2048 x
// 1536, filtered whole or over a small part of them.
constexpr double kFilterBaseNs = 10;
constexpr double kFilterCanvasNs = 3;
// What every primitive costs each pixel of the whole canvas, whatever it covers, and a blur,
// which makes and copies more of those surfaces.
constexpr double kPrimitiveCanvasNs = 2;
constexpr double kBlurCanvasNs = 10;
// The renderer ends the process on a convolution kernel of more numbers than this.
constexpr double kLargestKernel = 400;

// The value of a hexadecimal digit, or -1.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// White space as XML counts it.
bool xml_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view local_name(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// What `text` refers to with url(...), quotes taken off: "#id", "file.svg#id", "data:...".
void url_targets(std::string_view text, std::vector<std::string_view>& out) {
  for (size_t at = text.find("url("); at != std::string_view::npos;
       at = text.find("url(", at + 4)) {
    size_t i = at + 4;
    while (i < text.size() && xml_blank(text[i]))
      ++i;
    // Quoted, it ends at its quote; else at the parenthesis or a blank.
    const char quote = i < text.size() && (text[i] == '"' || text[i] == '\'') ? text[i] : 0;
    const size_t start = quote ? ++i : i;
    while (i < text.size() &&
           (quote ? text[i] != quote
                  : text[i] != ')' && !xml_blank(text[i]) && text[i] != '"' && text[i] != '\''))
      ++i;
    out.push_back(text.substr(start, i - start));
  }
}

// The ids `text` refers to with url(#id).
void url_ids(std::string_view text, std::vector<std::string>& out) {
  std::vector<std::string_view> targets;
  url_targets(text, targets);
  for (std::string_view target : targets) {
    if (target.starts_with('#')) out.emplace_back(target.substr(1));
  }
}

// How an id of the drawing (document 0) or of another document is known across all of them;
// "" names the document itself. No id holds the control character that sets them apart.
std::string id_key(size_t doc, std::string_view id) {
  if (doc == 0) return std::string(id);
  std::string key = "\x01" + std::to_string(doc) + "\x01";
  key += id;
  return key;
}

// The first two numbers of a list such as "5", "3 4" or "3,4"; the second is the first when
// the list holds one. Nothing that reads as a number counts as `fallback`.
std::pair<double, double> two_numbers(std::string_view text, double fallback) {
  std::string copy(text);
  const char* at = copy.c_str();
  char* end = nullptr;
  const double first = std::strtod(at, &end);
  if (end == at) return {fallback, fallback};
  at = end;
  while (*at == ',' || xml_blank(*at))
    ++at;
  const double second = std::strtod(at, &end);
  return {first, end == at ? first : second};
}

size_t count_numbers(std::string_view text) {
  size_t count = 0;
  bool in_number = false;
  for (char c : text) {
    const bool separator = xml_blank(c) || c == ',';
    if (!separator && !in_number) ++count;
    in_number = !separator;
  }
  return count;
}

// A rectangle in user units of the drawing's root, or in canvas pixels.
struct Extent {
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;

  bool empty() const { return !(x0 <= x1 && y0 <= y1); }
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void add(const Extent& b) {
    if (b.empty()) return;
    add(b.x0, b.y0);
    add(b.x1, b.y1);
  }
  Extent grown(double by) const { return {x0 - by, y0 - by, x1 + by, y1 + by}; }
  double area() const { return empty() ? 0 : (x1 - x0) * (y1 - y0); }
};

struct Filter {
  double ns = kFilterBaseNs;  // a pixel of its region
  double canvas_ns = kFilterCanvasNs;
  uint32_t named = 0;
  // Its region, as its attributes give it; the bounding box's fractions unless in user space.
  bool user_space = false;
  std::string_view x, y, width, height;
};

// A length in user units: a number, "px" at most after it; nothing for a percentage or another
// unit, or no number.
std::optional<double> user_length(std::string_view text) {
  while (!text.empty() && xml_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && xml_blank(text.back()))
    text.remove_suffix(1);
  if (text.ends_with("px")) text.remove_suffix(2);
  if (text.empty()) return std::nullopt;
  const std::string copy(text);
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  if (end != copy.c_str() + copy.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// A fraction of a bounding box: a number, or a percentage of it.
std::optional<double> fraction(std::string_view text, double fallback) {
  if (text.empty()) return fallback;
  if (text.ends_with('%')) {
    const std::optional<double> v = user_length(text.substr(0, text.size() - 1));
    if (v) return *v / 100;
    return std::nullopt;
  }
  return user_length(text);
}

// The numbers of a list such as "10,20 30 40" or a path's data, in order; letters are skipped,
// and where `commands` is given each is noted with the index of the number that follows it.
std::vector<double> numbers_of(std::string_view text,
                               std::vector<std::pair<char, size_t>>* commands = nullptr) {
  std::vector<double> out;
  const std::string copy(text);
  const char* at = copy.c_str();
  while (*at) {
    char* end = nullptr;
    const double v = std::strtod(at, &end);
    if (end != at && std::isfinite(v) && !std::isalpha(static_cast<unsigned char>(*at))) {
      out.push_back(v);
      at = end;
      continue;
    }
    if (commands && std::isalpha(static_cast<unsigned char>(*at))) {
      commands->emplace_back(*at, out.size());
    }
    ++at;
  }
  return out;
}

// Every point a path's data passes through or pulls towards, its arcs' radii around their ends:
// a box that holds the path.
Extent path_extent(std::string_view d) {
  std::vector<std::pair<char, size_t>> commands;
  const std::vector<double> n = numbers_of(d, &commands);
  Extent box;
  double cx = 0, cy = 0, sx = 0, sy = 0;
  for (size_t c = 0; c < commands.size(); ++c) {
    const char command = commands[c].first;
    const size_t from = commands[c].second;
    const size_t to = c + 1 < commands.size() ? commands[c + 1].second : n.size();
    const bool relative = std::islower(static_cast<unsigned char>(command)) != 0;
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    size_t arity = 2;
    if (kind == 'H' || kind == 'V') arity = 1;
    if (kind == 'C') arity = 6;
    if (kind == 'S' || kind == 'Q') arity = 4;
    if (kind == 'A') arity = 7;
    if (kind == 'Z') {
      cx = sx;
      cy = sy;
      continue;
    }
    for (size_t i = from; i + arity <= to; i += arity) {
      const double bx = relative ? cx : 0, by = relative ? cy : 0;
      if (kind == 'H') {
        cx = bx + n[i];
      } else if (kind == 'V') {
        cy = by + n[i];
      } else if (kind == 'A') {
        const double r = std::max(std::abs(n[i]), std::abs(n[i + 1]));
        box.add(Extent{cx - r, cy - r, cx + r, cy + r});
        cx = bx + n[i + 5];
        cy = by + n[i + 6];
        box.add(Extent{cx - r, cy - r, cx + r, cy + r});
      } else {
        for (size_t k = i; k + 2 < i + arity; k += 2)
          box.add(bx + n[k], by + n[k + 1]);
        cx = bx + n[i + arity - 2];
        cy = by + n[i + arity - 1];
      }
      box.add(cx, cy);
      if (kind == 'M' && i == from) {
        sx = cx;
        sy = cy;
      }
    }
  }
  return box;
}

// The value a presentation attribute or the element's own style gives `name`: "" when none.
std::string_view presentation(const SvgTag& tag, std::string_view name) {
  const std::string_view style = tag.get("style");
  for (size_t at = style.find(name); at != std::string_view::npos; at = style.find(name, at + 1)) {
    size_t i = at + name.size();
    while (i < style.size() && xml_blank(style[i]))
      ++i;
    if (i >= style.size() || style[i] != ':') continue;
    const size_t end = std::min(style.find(';', i), style.size());
    return style.substr(i + 1, end - i - 1);
  }
  return tag.get(name);
}

// The box a shape of the drawing covers in its own user units, its stroke's width around it;
// nothing when its text does not give one (a size in percent, a <use> without its size).
// `text` is the content of a text element, `font_size` its font's size.
std::optional<Extent> shape_extent(const SvgTag& tag, std::string_view text, double font_size) {
  const std::string_view name = tag.name;
  auto length = [&](std::string_view attribute) {
    const std::string_view v = tag.get(attribute);
    return v.empty() ? std::optional<double>(0) : user_length(v);
  };
  Extent box;
  if (name == "rect" || name == "image" || name == "use" || name == "foreignObject" ||
      name == "svg") {
    const std::optional<double> x = length("x"), y = length("y");
    const std::optional<double> w = user_length(tag.get("width")),
                                h = user_length(tag.get("height"));
    if (!x || !y || !w || !h) return std::nullopt;
    box = {*x, *y, *x + std::abs(*w), *y + std::abs(*h)};
  } else if (name == "circle" || name == "ellipse") {
    const std::optional<double> x = length("cx"), y = length("cy");
    const std::optional<double> rx = length(name == "circle" ? "r" : "rx"),
                                ry = length(name == "circle" ? "r" : "ry");
    if (!x || !y || !rx || !ry) return std::nullopt;
    box = {*x - std::abs(*rx), *y - std::abs(*ry), *x + std::abs(*rx), *y + std::abs(*ry)};
  } else if (name == "line") {
    const std::optional<double> x1 = length("x1"), y1 = length("y1"), x2 = length("x2"),
                                y2 = length("y2");
    if (!x1 || !y1 || !x2 || !y2) return std::nullopt;
    box.add(*x1, *y1);
    box.add(*x2, *y2);
  } else if (name == "polyline" || name == "polygon") {
    const std::vector<double> n = numbers_of(tag.get("points"));
    for (size_t i = 0; i + 1 < n.size(); i += 2)
      box.add(n[i], n[i + 1]);
  } else if (name == "path") {
    box = path_extent(tag.get("d"));
  } else if (name == "text") {
    // Glyphs are taken as wide as six tenths of the font's size, one a byte of the element's
    // content, its markup included.
    const std::vector<double> xs = numbers_of(tag.get("x")), ys = numbers_of(tag.get("y"));
    const double x = xs.empty() ? 0 : xs.front(), y = ys.empty() ? 0 : ys.front();
    const double w = 0.6 * font_size * static_cast<double>(text.size());
    const std::string_view anchor = presentation(tag, "text-anchor");
    const double left = anchor.find("middle") != std::string_view::npos ? x - w / 2
                        : anchor.find("end") != std::string_view::npos  ? x - w
                                                                        : x;
    box = {left, y - font_size, left + w, y + 0.3 * font_size};
  } else {
    return std::nullopt;
  }
  if (box.empty()) return std::nullopt;
  const std::string_view stroke = presentation(tag, "stroke");
  if (!stroke.empty() && stroke != "none") {
    const std::optional<double> width = user_length(presentation(tag, "stroke-width"));
    box = box.grown(width ? std::abs(*width) / 2 : 0.5);
  }
  return box;
}

// The elements whose children the renderer draws in their place, so that their box is their
// children's.
bool groups(std::string_view name) {
  return name == "g" || name == "a" || name == "switch";
}

// Elements never drawn where they stand, and so not part of the box of what holds them.
bool not_drawn(std::string_view name) {
  return name == "defs" || name == "title" || name == "desc" || name == "metadata" ||
         name == "style" || name == "script" || name == "filter" || name == "clipPath" ||
         name == "mask" || name == "marker" || name == "pattern" || name == "symbol" ||
         name == "linearGradient" || name == "radialGradient" || name.starts_with("fe");
}

// The offset a transform of one translation gives; nothing for any other transform.
std::optional<std::pair<double, double>> translation(std::string_view transform) {
  if (transform.empty()) return std::pair<double, double>{0, 0};
  while (!transform.empty() && xml_blank(transform.front()))
    transform.remove_prefix(1);
  while (!transform.empty() && xml_blank(transform.back()))
    transform.remove_suffix(1);
  if (!transform.starts_with("translate") || !transform.ends_with(')') ||
      transform.find(')') != transform.size() - 1) {
    return std::nullopt;
  }
  const std::vector<double> n = numbers_of(transform.substr(9));
  if (n.empty() || n.size() > 2) return std::nullopt;
  return std::pair<double, double>{n[0], n.size() == 2 ? n[1] : 0};
}

// A morphology's cost for each pixel of its window, and the window past which it costs no more.
constexpr double kMorphologyNs = 6;
constexpr double kWidestMorphology = 550;

// One primitive's cost per pixel of its region, in nanoseconds; `refusal` is set for one the
// renderer cannot take.
double primitive_ns(const SvgTag& tag, double scale, std::optional<std::string>& refusal) {
  const std::string_view name = tag.name;
  if (name == "feGaussianBlur" || name == "feDropShadow") {
    auto [sx, sy] = two_numbers(tag.get("stdDeviation"), 2);
    return 290 + 0.25 * std::max(std::abs(sx), std::abs(sy)) * scale;
  }
  if (name == "feMorphology") {
    // Each pixel looks at the pixels of its window, up to a window of about 20 x 20; wider
    // windows were measured to cost no more than that, up to radii of hundreds.
    auto [rx, ry] = two_numbers(tag.get("radius"), 0);
    rx = std::max(0.0, rx) * scale;
    ry = std::max(0.0, ry) * scale;
    return 150 + kMorphologyNs * std::min((2 * rx + 1) * (2 * ry + 1), kWidestMorphology);
  }
  if (name == "feConvolveMatrix") {
    auto [ox, oy] = two_numbers(tag.get("order"), 3);
    if (!(ox * oy <= kLargestKernel) ||
        static_cast<double>(count_numbers(tag.get("kernelMatrix"))) > kLargestKernel) {
      refusal = "a convolution kernel of more than 400 numbers";
      return 0;
    }
    return 60 + 6 * std::max(1.0, ox) * std::max(1.0, oy);
  }
  if (name == "feTurbulence") {
    const double octaves = two_numbers(tag.get("numOctaves"), 1).first;
    return 60 + 62 * std::max(1.0, octaves);
  }
  if (name == "feDiffuseLighting") return 80;
  if (name == "feSpecularLighting") return 120;
  if (name == "feDisplacementMap") return 1050;
  if (name == "feComponentTransfer") return 65;
  if (name == "feColorMatrix" || name == "feBlend" || name == "feImage") return 50;
  if (name == "feComposite" || name == "feMergeNode") return 40;
  if (name == "feOffset" || name == "feFlood" || name == "feTile" || name == "feMerge") return 0;
  // The parts of primitives: their transfer functions and lights.
  if (name.starts_with("feFunc") || name.ends_with("Light")) return 0;
  return 50;
}

struct Element {
  size_t parent;
  std::string_view name;
  // Whether nothing above it but translations moves it, and how far they do: its user units are
  // then the root's, that far off.
  bool plain;
  double dx, dy;
  double font_size;
  // Where a <use> places what it draws.
  double x = 0, y = 0;
  // What it covers in the root's user units, where its text says; for a group, its children's
  // boxes together, worked out once they are all read.
  std::optional<Extent> box;
  std::vector<std::string> filters;  // the ids its url() references name, filters or not
  std::vector<std::string> links;    // the ids its href references name
  std::vector<size_t> children;
  // Its class attribute as the renderer sees it: in the drawing's text, or in what the scan
  // decoded.
  std::string_view classes;
};

constexpr size_t kNone = SIZE_MAX;
// The renderer loads no more elements than this from one document; past it that document fails
// to parse anyway, and the scan, which reads the drawing and its linked drawings together, stops.
constexpr size_t kMostElements = 1'000'000;
// Each reference the scan keeps costs it a name and more; as many as elements it keeps at most,
// and past them it stops as it does past those.
constexpr size_t kMostReferences = kMostElements;

// How many url() references `text` may hold, counted before any is kept.
size_t url_count(std::string_view text) {
  size_t count = 0;
  for (size_t at = text.find("url("); at != std::string_view::npos; at = text.find("url(", at + 4))
    ++count;
  return count;
}

// Takes `n` more of the references still allowed; false once they pass kMostReferences.
bool take_references(size_t& taken, size_t n) {
  if (n > kMostReferences - taken) return false;
  taken += n;
  return true;
}

// The elements of each id, in order; the first is the one a reference finds, but the renderer
// may keep another.
using Ids = std::map<std::string, std::vector<size_t>, std::less<>>;

// The ids the rules of a drawing's style sheets refer to with url(#id), by what their selectors
// name: a class, a type or an id, and those of rules that may apply to any element. A selector
// of a type and classes counts as its first class, one of a type and an id as its id: it matches
// no element that these do not.
struct Sheets {
  std::map<std::string, std::vector<std::string>, std::less<>> by_class, by_type, by_id;
  std::vector<std::string> anywhere;
};

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (xml_blank(text.front()) || text.front() == '\f'))
    text.remove_prefix(1);
  while (!text.empty() && (xml_blank(text.back()) || text.back() == '\f'))
    text.remove_suffix(1);
  return text;
}

// Where a selector's rule applies, as Sheets keeps it: the list and the key, or nothing for a
// selector that may match any element.
std::optional<
    std::pair<std::map<std::string, std::vector<std::string>, std::less<>>*, std::string_view>>
selector_key(std::string_view selector, Sheets& sheets) {
  selector = trimmed(selector);
  if (selector.empty()) return std::nullopt;
  for (char c : selector) {
    if (!svg_name_char(c) && c != '#') return std::nullopt;
  }
  // A name may hold a colon or a dot here; in a selector they start a pseudo-class or a class.
  const size_t id = selector.find('#');
  if (id != std::string_view::npos) {
    const std::string_view name = selector.substr(id + 1);
    if (name.empty() || name.find_first_of("#.:") != std::string_view::npos) return std::nullopt;
    return std::pair{&sheets.by_id, name};
  }
  if (selector.find(':') != std::string_view::npos) return std::nullopt;
  const size_t dot = selector.find('.');
  if (dot == std::string_view::npos) return std::pair{&sheets.by_type, selector};
  const std::string_view name = selector.substr(dot + 1, selector.find('.', dot + 1) - dot - 1);
  if (name.empty()) return std::nullopt;
  return std::pair{&sheets.by_class, name};
}

// Adds what a style sheet's rules refer to. A reference this reading cannot place under a
// selector (inside an at-rule's own text, a comment, or a rule it misreads) may apply anywhere.
// False, with the sheet read only in part, once the references taken pass kMostReferences.
bool read_sheet(std::string_view text, Sheets& sheets, size_t doc, size_t& references) {
  if (!take_references(references, url_count(text))) return false;
  std::vector<std::string> all;
  url_ids(text, all);
  if (all.empty()) return true;
  for (std::string& ref : all)
    ref = id_key(doc, ref);
  std::string sheet;
  for (size_t i = 0; i < text.size();) {
    if (text.substr(i, 2) == "/*") {
      const size_t end = text.find("*/", i + 2);
      if (end == std::string_view::npos) break;
      sheet += ' ';
      i = end + 2;
    } else {
      sheet += text[i++];
    }
  }
  std::map<std::string, size_t, std::less<>> placed;
  size_t prelude = 0;
  for (size_t i = 0; i < sheet.size(); ++i) {
    if (sheet[i] == '}' || sheet[i] == ';') {
      prelude = i + 1;
      continue;
    }
    if (sheet[i] != '{') continue;
    const std::string_view selectors =
        trimmed(std::string_view(sheet).substr(prelude, i - prelude));
    // A block rule's rules follow inside its braces.
    if (selectors.starts_with('@')) {
      prelude = i + 1;
      continue;
    }
    const size_t close = std::min(sheet.find('}', i + 1), sheet.size());
    std::vector<std::string> refs;
    url_ids(std::string_view(sheet).substr(i + 1, close - i - 1), refs);
    for (std::string& ref : refs)
      ++placed[ref = id_key(doc, ref)];
    for (size_t from = 0; from <= selectors.size();) {
      const size_t comma = std::min(selectors.find(',', from), selectors.size());
      const auto key = selector_key(selectors.substr(from, comma - from), sheets);
      if (!take_references(references, refs.size())) return false;
      for (const std::string& ref : refs) {
        if (key) {
          (*key->first)[std::string(key->second)].push_back(ref);
        } else {
          sheets.anywhere.push_back(ref);
        }
      }
      from = comma + 1;
    }
    i = close;
    prelude = close + 1;
  }
  for (std::string& ref : all) {
    auto it = placed.find(ref);
    if (it != placed.end() && it->second > 0) {
      --it->second;
    } else {
      sheets.anywhere.push_back(std::move(ref));
    }
  }
  return true;
}

// What a data: address holds: its bytes past the comma, from Base64 where its header says so
// (what is not of the alphabet skipped), else with its percent escapes decoded.
std::string data_bytes(std::string_view url) {
  const size_t comma = url.find(',');
  if (comma == std::string_view::npos) return {};
  std::string header(url.substr(0, comma));
  for (char& c : header)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string_view body = url.substr(comma + 1);
  std::string out;
  if (header.ends_with(";base64")) {
    uint32_t bits = 0;
    int held = 0;
    for (char c : body) {
      int v = -1;
      if (c >= 'A' && c <= 'Z') v = c - 'A';
      if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
      if (c >= '0' && c <= '9') v = c - '0' + 52;
      if (c == '+' || c == '-') v = 62;
      if (c == '/' || c == '_') v = 63;
      if (v < 0) continue;
      bits = (bits << 6) | static_cast<uint32_t>(v);
      held += 6;
      if (held >= 8) {
        held -= 8;
        out += static_cast<char>((bits >> held) & 0xFF);
      }
    }
    return out;
  }
  return percent_decoded(body);
}

// The most elements on one road of the renderer's recursion: through each element's children
// and what it refers to, its own references and those of the rules that may match it. Found on
// a graph of the elements and, in between, a node for each id and each rule's key (which count
// no element), by its strongly connected parts, each weighing the elements it holds: the
// renderer draws a circle's elements once each before it finds it has come back.
size_t deepest_road(const std::vector<Element>& elements, const Ids& ids, const Ids& other_ids,
                    const Sheets& sheets) {
  // Nodes and edges are counted in 32 bits, which keeps the graph of a million elements small.
  using Node = uint32_t;
  constexpr Node kNoNode = UINT32_MAX;
  const Node count = static_cast<Node>(elements.size());
  std::vector<Node> starts, targets;
  starts.reserve(count + 1);
  // The nodes past the elements: each id, then each key of the rules, then "any element".
  std::map<std::string_view, Node, std::less<>> id_node;
  for (const auto& [id, found] : ids)
    id_node.emplace(id, static_cast<Node>(count + id_node.size()));
  Node next = static_cast<Node>(count + id_node.size());
  auto keyed = [&](const std::map<std::string, std::vector<std::string>, std::less<>>& rules) {
    std::map<std::string_view, Node, std::less<>> nodes;
    for (const auto& [key, refs] : rules)
      nodes.emplace(key, next++);
    return nodes;
  };
  const auto class_node = keyed(sheets.by_class), type_node = keyed(sheets.by_type),
             rule_id_node = keyed(sheets.by_id);
  const Node anywhere = sheets.anywhere.empty() ? kNoNode : next++;
  auto refer = [&](std::string_view ref) {
    if (auto it = id_node.find(ref); it != id_node.end()) targets.push_back(it->second);
  };
  auto follow = [&](const auto& nodes, std::string_view key) {
    if (auto it = nodes.find(key); it != nodes.end()) targets.push_back(it->second);
  };
  // The elements the rules for an id may match.
  std::map<size_t, std::vector<Node>> by_id;
  for (const auto& [id, node] : rule_id_node) {
    for (const Ids* known : {&ids, &other_ids}) {
      if (auto it = known->find(id); it != known->end()) {
        for (size_t e : it->second)
          by_id[e].push_back(node);
      }
    }
  }
  for (size_t index = 0; index < elements.size(); ++index) {
    const Element& e = elements[index];
    starts.push_back(static_cast<Node>(targets.size()));
    if (auto it = by_id.find(index); it != by_id.end()) {
      targets.insert(targets.end(), it->second.begin(), it->second.end());
    }
    for (size_t child : e.children)
      targets.push_back(static_cast<Node>(child));
    for (const std::vector<std::string>* refs : {&e.links, &e.filters}) {
      for (const std::string& ref : *refs)
        refer(ref);
    }
    for (size_t at = 0; at < e.classes.size();) {
      while (at < e.classes.size() && xml_blank(e.classes[at]))
        ++at;
      size_t end = at;
      while (end < e.classes.size() && !xml_blank(e.classes[end]))
        ++end;
      if (end > at) follow(class_node, std::string_view(e.classes).substr(at, end - at));
      at = end;
    }
    follow(type_node, e.name);
    if (anywhere != kNoNode) targets.push_back(anywhere);
  }
  for (const auto& [id, found] : ids) {
    starts.push_back(static_cast<Node>(targets.size()));
    for (size_t e : found)
      targets.push_back(static_cast<Node>(e));
  }
  for (const auto* rules : {&sheets.by_class, &sheets.by_type, &sheets.by_id}) {
    for (const auto& [key, refs] : *rules) {
      starts.push_back(static_cast<Node>(targets.size()));
      for (const std::string& ref : refs)
        refer(ref);
    }
  }
  if (anywhere != kNoNode) {
    starts.push_back(static_cast<Node>(targets.size()));
    for (const std::string& ref : sheets.anywhere)
      refer(ref);
  }
  // Past what 32 bits count, the drawing is deeper than any.
  if (targets.size() >= kNoNode) return SIZE_MAX;
  const Node nodes = static_cast<Node>(starts.size());
  starts.push_back(static_cast<Node>(targets.size()));

  // Tarjan's walk, its calls kept on a stack of its own. A part is complete when it is found,
  // and every part it leads to was found before it.
  std::vector<Node> order(nodes, kNoNode), low(nodes, 0), part(nodes, kNoNode), edge(nodes, 0);
  std::vector<size_t> road;  // of each part, by its number
  std::vector<Node> walk, held, members;
  Node seen = 0;
  size_t deepest = 0;
  for (Node root = 0; root < nodes; ++root) {
    if (order[root] != kNoNode) continue;
    auto enter = [&](Node v) {
      order[v] = low[v] = seen++;
      edge[v] = starts[v];
      walk.push_back(v);
      held.push_back(v);
    };
    enter(root);
    while (!walk.empty()) {
      const Node v = walk.back();
      if (edge[v] < starts[v + 1]) {
        const Node w = targets[edge[v]++];
        if (order[w] == kNoNode) {
          enter(w);
        } else if (part[w] == kNoNode) {
          low[v] = std::min(low[v], order[w]);
        }
        continue;
      }
      walk.pop_back();
      if (!walk.empty()) low[walk.back()] = std::min(low[walk.back()], low[v]);
      if (low[v] != order[v]) continue;
      members.clear();
      size_t weight = 0;
      for (;;) {
        const Node w = held.back();
        held.pop_back();
        part[w] = static_cast<Node>(road.size());
        members.push_back(w);
        if (w < count) ++weight;
        if (w == v) break;
      }
      size_t beyond = 0;
      for (Node m : members) {
        for (Node k = starts[m]; k < starts[m + 1]; ++k) {
          if (part[targets[k]] != road.size()) beyond = std::max(beyond, road[part[targets[k]]]);
        }
      }
      road.push_back(weight + beyond);
      deepest = std::max(deepest, road.back());
    }
  }
  return deepest;
}

}  // namespace

bool svg_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

std::string percent_decoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
        hex_digit(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string decode_xml_references(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kNamed[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const size_t end = text[i] == '&' ? text.find(';', i) : std::string_view::npos;
    if (end == std::string_view::npos || end - i > 12) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    bool done = false;
    for (const auto& [word, c] : kNamed) {
      if (name == word) {
        out += c;
        done = true;
      }
    }
    if (!done && name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      uint32_t code = 0;
      bool ok = name.size() > (hex ? 2u : 1u);
      for (char c : name.substr(hex ? 2 : 1)) {
        const int digit = hex ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0 || code > 0x10FFFF) ok = false;
        if (ok) code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
      }
      if (ok && code > 0 && code <= 0x10FFFF) {
        append_utf8(out, static_cast<char32_t>(code));
        done = true;
      }
    }
    if (!done) {
      out += text[i];
      continue;
    }
    i = end;
  }
  return out;
}

std::string_view SvgTag::get(std::string_view wanted) const {
  for (const SvgAttribute& a : attributes) {
    if (local_name(a.name) == wanted) return a.value;
  }
  return {};
}

std::optional<SvgTag> read_svg_tag(std::string_view doc, size_t at) {
  SvgTag tag;
  size_t i = at + 1;
  if (i < doc.size() && doc[i] == '/') {
    tag.closing = true;
    ++i;
  }
  const size_t name_start = i;
  while (i < doc.size() && svg_name_char(doc[i]))
    ++i;
  if (i == name_start) return std::nullopt;
  tag.full_name = doc.substr(name_start, i - name_start);
  tag.name = local_name(tag.full_name);
  for (;;) {
    while (i < doc.size() && xml_blank(doc[i]))
      ++i;
    if (i >= doc.size()) return std::nullopt;
    if (doc[i] == '>' || doc.substr(i, 2) == "/>") {
      tag.empty = doc[i] == '/';
      tag.end = i + (tag.empty ? 2 : 1);
      return tag;
    }
    const size_t attribute = i;
    while (i < doc.size() && svg_name_char(doc[i]))
      ++i;
    const std::string_view name = doc.substr(attribute, i - attribute);
    while (i < doc.size() && xml_blank(doc[i]))
      ++i;
    if (name.empty() || i >= doc.size() || doc[i] != '=') return std::nullopt;
    ++i;
    while (i < doc.size() && xml_blank(doc[i]))
      ++i;
    if (i >= doc.size() || (doc[i] != '"' && doc[i] != '\'')) return std::nullopt;
    const size_t close = doc.find(doc[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    tag.attributes.push_back(
        {name, doc.substr(i + 1, close - i - 1), doc.substr(attribute, close + 1 - attribute)});
    i = close + 1;
  }
}

namespace {

// Whether an encoding a document declares keeps ASCII's characters as their ASCII bytes, as the
// scans read them.
bool keeps_ascii(std::string_view name) {
  static constexpr std::string_view kNames[] = {"utf-8",     "utf8",      "us-ascii", "ascii",
                                                "shift_jis", "shift-jis", "sjis",     "gb2312",
                                                "gbk",       "gb18030",   "big5"};
  static constexpr std::string_view kFamilies[] = {"iso-8859-", "iso8859-", "latin", "windows-",
                                                   "cp125",     "koi8-",    "euc-",  "mac"};
  return std::ranges::count(kNames, name) > 0 ||
         std::ranges::any_of(kFamilies, [&](std::string_view f) { return name.starts_with(f); });
}

// The encoding the XML declaration at the start of `text` names; "" when it names none.
std::string_view declared_encoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return {};
  const size_t end = text.find("?>");
  if (end == std::string_view::npos) return {};
  const std::string_view head = text.substr(0, end);
  const size_t at = head.find("encoding");
  if (at == std::string_view::npos) return {};
  size_t i = at + 8;
  while (i < head.size() && xml_blank(head[i]))
    ++i;
  if (i >= head.size() || head[i] != '=') return {};
  ++i;
  while (i < head.size() && xml_blank(head[i]))
    ++i;
  if (i >= head.size() || (head[i] != '"' && head[i] != '\'')) return {};
  const size_t close = head.find(head[i], i + 1);
  if (close == std::string_view::npos) return {};
  return head.substr(i + 1, close - i - 1);
}

}  // namespace

ScanText scan_text(std::string_view bytes) {
  static constexpr char kUnreadable[] = "text in an encoding other than UTF-8 or UTF-16";
  ScanText scan;
  // The UTF-32 marks start with UTF-16's.
  if (bytes.starts_with(std::string_view("\0\0\xFE\xFF", 4)) ||
      bytes.starts_with(std::string_view("\xFF\xFE\0\0", 4))) {
    scan.refusal = kUnreadable;
    return scan;
  }
  std::string_view text = bytes;
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  if (utf16) {
    text = scan.utf8.emplace(decode_text(bytes));
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // UTF-16 or UTF-32 without a mark, and EBCDIC's "<?xm".
  if (text.starts_with(std::string_view("<\0", 2)) || text.starts_with(std::string_view("\0", 1)) ||
      text.starts_with("\x4C\x6F\xA7\x94")) {
    scan.refusal = kUnreadable;
    return scan;
  }
  std::string declared(declared_encoding(text));
  for (char& c : declared)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!declared.empty() && !keeps_ascii(declared) && !(utf16 && declared.starts_with("utf-16"))) {
    scan.refusal = kUnreadable;
  }
  return scan;
}

SvgCost svg_cost(std::string_view drawing, double scale, double canvas_width, double canvas_height,
                 std::span<const std::string_view> linked_sheets,
                 std::span<const SvgLinked> linked_drawings, bool with_depth) {
  SvgCost cost;
  const double canvas_pixels = canvas_width * canvas_height;
  std::map<std::string, Filter, std::less<>> filters;
  Ids ids;
  // The ids of the other documents as written, which the style sheets' id rules name.
  Ids other_ids;
  Sheets sheets;
  std::deque<std::string> decoded;
  std::vector<Element> elements;
  std::vector<std::string> style_refs;
  size_t references = 0;
  // What the entities of its data: documents add, which the renderer holds together.
  uint64_t entities_added = 0;
  // Past the references the scan keeps, what lies further could be as deep as anything.
  auto take = [&](size_t n) {
    if (take_references(references, n)) return true;
    cost.depth = SIZE_MAX;
    return false;
  };
  // The drawing's text, the linked drawings', and each text they include from data: addresses,
  // with the element it is included in (or that shows it, as a document of its own) and its
  // document's number and folder.
  std::deque<std::string> included;
  struct Pending {
    std::string_view text;
    size_t outer;
    size_t doc;
    std::filesystem::path folder;
  };
  std::map<std::string, size_t, std::less<>> places;
  std::vector<Pending> pending;
  for (const SvgLinked& linked : linked_drawings) {
    places.emplace(linked.place, places.size() + 1);
    pending.push_back(
        {linked.text, kNone, places.size(), std::filesystem::path(linked.place).parent_path()});
  }
  size_t documents = places.size() + 1;
  pending.push_back({drawing, kNone, 0, {}});
  while (!pending.empty() && cost.depth != SIZE_MAX) {
    const Pending current = std::move(pending.back());
    pending.pop_back();
    const std::string_view doc = current.text;
    const size_t outer = current.outer, doc_number = current.doc;
    const std::filesystem::path& folder = current.folder;
    // Where a reference written in this document leads: "#id" to an element of its own,
    // "name#id" to one of the linked drawing of that name, "name" to that drawing's top, and
    // "data:...#id" or "data:..." into the drawing the address holds, a document of its own.
    // The text of the document at a data: address as the scans read it, its entities expanded;
    // nothing when it is no XML, or cannot be drawn, its refusal noted.
    auto data_document = [&](std::string_view url) -> std::optional<std::string_view> {
      std::string bytes = data_bytes(url);
      if (!reads_as_xml(bytes)) return std::nullopt;
      ScanText scan = scan_text(bytes);
      if (scan.refusal) {
        if (!cost.refusal) cost.refusal = std::move(scan.refusal);
        return std::nullopt;
      }
      std::string text = scan.utf8 ? std::move(*scan.utf8) : std::move(bytes);
      bool too_much = false;
      std::optional<std::string> expanded = entities_expanded(text, entities_added, too_much);
      if (too_much) {
        if (!cost.refusal)
          cost.refusal = "entities that stand for more text than a drawing can hold";
        return std::nullopt;
      }
      return included.emplace_back(expanded ? std::move(*expanded) : std::move(text));
    };
    auto refer = [&](std::string_view ref, std::vector<std::string>& out) {
      if (ref.starts_with('#')) {
        out.push_back(id_key(doc_number, ref.substr(1)));
        return;
      }
      const size_t hash = ref.find('#');
      const std::string_view fragment =
          hash == std::string_view::npos ? std::string_view() : ref.substr(hash + 1);
      if (ref.starts_with("data:")) {
        const std::optional<std::string_view> text = data_document(ref.substr(0, hash));
        if (!text) return;
        pending.push_back({*text, kNone, documents, folder});
        out.push_back(id_key(documents++, fragment));
        return;
      }
      const std::optional<std::string> name = linked_file_name(ref.substr(0, hash));
      if (!name) return;
      const auto it = places.find((folder / *name).lexically_normal().generic_string());
      if (it == places.end()) return;
      out.push_back(id_key(it->second, fragment));
    };
    std::vector<size_t> open;
    Filter* filter = nullptr;
    // Where the next end tag of a text is: npos once there is none.
    size_t text_end = 0;
    size_t i = 0;
    while ((i = doc.find('<', i)) != std::string_view::npos) {
      if (doc.substr(i, 4) == "<!--") {
        const size_t end = doc.find("-->", i + 4);
        if (end == std::string_view::npos) break;
        i = end + 3;
        continue;
      }
      // What a processing instruction or a CDATA section holds is no markup.
      if (doc.substr(i, 2) == "<?" || doc.substr(i, 9) == "<![CDATA[") {
        const size_t end = doc.find(doc[i + 1] == '?' ? "?>" : "]]>", i + 2);
        if (end == std::string_view::npos) break;
        i = end + 2;
        continue;
      }
      if (doc.substr(i, 2) == "<!") {
        ++i;
        continue;
      }
      std::optional<SvgTag> tag = read_svg_tag(doc, i);
      if (!tag) {
        ++i;
        continue;
      }
      i = tag->end;
      if (tag->closing) {
        if (!open.empty()) open.pop_back();
        if (tag->name == "filter") filter = nullptr;
        continue;
      }
      const size_t index = elements.size();
      if (index >= kMostElements) {
        // What lies past the scan's reach could be as deep as anything.
        cost.depth = SIZE_MAX;
        break;
      }
      const size_t parent = open.empty() ? outer : open.back();
      // A whole linked drawing is drawn from its top.
      if (parent == kNone && doc_number != 0) ids[id_key(doc_number, "")].push_back(index);
      const Element* above = parent == kNone ? nullptr : &elements[parent];
      const std::optional<std::pair<double, double>> moved = translation(tag->get("transform"));
      Element element{
          parent, tag->name, moved && (!above || above->plain), 0, 0, 16, 0, 0, {}, {}, {}, {}, {}};
      if (tag->name == "use") {
        element.x = user_length(tag->get("x")).value_or(0);
        element.y = user_length(tag->get("y")).value_or(0);
      }
      if (element.plain) {
        element.dx = moved->first + (above ? above->dx : 0);
        element.dy = moved->second + (above ? above->dy : 0);
      }
      if (above) element.font_size = above->font_size;
      if (const std::optional<double> size = user_length(presentation(*tag, "font-size"))) {
        element.font_size = *size;
      }
      if (element.plain) {
        std::string_view content;
        if (tag->name == "text" && !tag->empty) {
          // Its content up to the end tag of a text, spans and all; the end tag found last serves
          // until the scan passes it, so that many texts cost one pass over the drawing.
          if (text_end < i) text_end = doc.find("</text", i);
          if (text_end != std::string_view::npos) content = doc.substr(i, text_end - i);
        }
        if (std::optional<Extent> own = shape_extent(*tag, content, element.font_size)) {
          element.box = Extent{own->x0 + element.dx, own->y0 + element.dy, own->x1 + element.dx,
                               own->y1 + element.dy};
        }
      }
      if (element.parent != kNone) elements[element.parent].children.push_back(index);
      for (const SvgAttribute& a : tag->attributes) {
        const std::string_view name = local_name(a.name);
        // The renderer sees the values with their references replaced, "&#35;a" as "#a".
        std::string_view value = a.value;
        if (value.find('&') != std::string_view::npos) {
          value = decoded.emplace_back(decode_xml_references(a.value));
        }
        if (name == "id") {
          ids[id_key(doc_number, value)].push_back(index);
          if (doc_number != 0) other_ids[std::string(value)].push_back(index);
        } else if (name == "href") {
          // What an inclusion brings is read below, inside it.
          if ((tag->name != "include" || !value.starts_with("data:")) && take(1)) {
            refer(value, element.links);
          }
        } else if (name == "class") {
          element.classes = value;
        } else if (take(url_count(value))) {
          std::vector<std::string_view> targets;
          url_targets(value, targets);
          for (std::string_view target : targets)
            refer(target, element.filters);
        }
      }
      elements.push_back(std::move(element));
      if (cost.depth == SIZE_MAX) break;
      if (tag->name == "filter") {
        filter = &filters[id_key(doc_number, decode_xml_references(tag->get("id")))];
        filter->user_space = tag->get("filterUnits") == "userSpaceOnUse";
        filter->x = tag->get("x");
        filter->y = tag->get("y");
        filter->width = tag->get("width");
        filter->height = tag->get("height");
      } else if (filter && tag->name.starts_with("fe")) {
        filter->ns += primitive_ns(*tag, scale, cost.refusal);
        const bool blur = tag->name == "feGaussianBlur" || tag->name == "feDropShadow";
        filter->canvas_ns += blur ? kBlurCanvasNs : kPrimitiveCanvasNs;
        if (!tag->get("result").empty()) ++filter->named;
      }
      if (tag->name == "style" && !tag->empty) {
        // Its text ends at the first end tag past a CDATA section it may open with.
        size_t from = i;
        while (from < doc.size() && xml_blank(doc[from]))
          ++from;
        if (doc.substr(from, 9) == "<![CDATA[") {
          from = doc.find("]]>", from);
          if (from == std::string_view::npos) break;
        }
        const size_t end = doc.find("</", from);
        const std::string_view sheet = doc.substr(i, end - i);
        if (!take(url_count(sheet))) break;
        const size_t first_ref = style_refs.size();
        url_ids(sheet, style_refs);
        for (size_t r = first_ref; r < style_refs.size(); ++r)
          style_refs[r] = id_key(doc_number, style_refs[r]);
        if (!read_sheet(sheet, sheets, doc_number, references)) {
          cost.depth = SIZE_MAX;
          break;
        }
        if (end == std::string_view::npos) break;
        i = end;
      }
      // An inclusion of a data: address puts the elements it holds inside the <xi:include>.
      if (tag->name == "include" && tag->get("parse") != "text") {
        const std::string href = decode_xml_references(tag->get("href"));
        if (href.starts_with("data:")) {
          if (const std::optional<std::string_view> text = data_document(href)) {
            pending.push_back({*text, index, doc_number, folder});
          }
        }
      }
      if (!tag->empty) open.push_back(index);
      if (tag->empty && tag->name == "filter") filter = nullptr;
    }
  }
  // A linked style sheet may be the drawing's or any linked drawing's.
  // It is read once, and what it refers to is then made each document's.
  for (size_t s = 0; s < linked_sheets.size() && cost.depth != SIZE_MAX; ++s) {
    const std::string_view sheet = linked_sheets[s];
    if (!take(url_count(sheet))) break;
    std::vector<std::string> refs;
    url_ids(sheet, refs);
    Sheets read;
    if (!read_sheet(sheet, read, 0, references)) {
      cost.depth = SIZE_MAX;
      break;
    }
    using Rules = std::map<std::string, std::vector<std::string>, std::less<>>;
    const std::pair<const Rules*, Rules*> kinds[] = {{&read.by_class, &sheets.by_class},
                                                     {&read.by_type, &sheets.by_type},
                                                     {&read.by_id, &sheets.by_id}};
    size_t kept = refs.size() + read.anywhere.size();
    for (const auto& [from, to] : kinds) {
      for (const auto& [key, list] : *from)
        kept += list.size();
    }
    for (size_t d = 0; d <= linked_drawings.size(); ++d) {
      if (!take(kept)) break;
      for (const std::string& ref : refs)
        style_refs.push_back(id_key(d, ref));
      for (const auto& [from, to] : kinds) {
        for (const auto& [key, list] : *from) {
          std::vector<std::string>& rules = (*to)[key];
          for (const std::string& ref : list)
            rules.push_back(id_key(d, ref));
        }
      }
      for (const std::string& ref : read.anywhere)
        sheets.anywhere.push_back(id_key(d, ref));
    }
  }
  // A drawing past the scan's reach is refused whatever its filters cost.
  if (cost.depth == SIZE_MAX) return cost;
  if (with_depth && cost.depth == 0) cost.depth = deepest_road(elements, ids, other_ids, sheets);
  if (cost.refusal) return cost;
  if (filters.empty()) return cost;
  for (const auto& [id, f] : filters)
    cost.surfaces = std::max(cost.surfaces, f.named + 3);

  // A group covers what its children cover, when each child drawn says what it covers, and a
  // <use> without a size what it draws, moved to its place. Children come after their parents,
  // so going backwards finishes each child before its parent; a second round takes in what a
  // <use> draws of an element further on.
  for (int round = 0; round < 2; ++round) {
    for (size_t e = elements.size(); e-- > 0;) {
      Element& element = elements[e];
      if (!element.plain || element.box) continue;
      if (element.name == "use" && element.links.size() == 1) {
        const auto it = ids.find(element.links.front());
        if (it == ids.end() || it->second.front() == e) continue;
        const Element& used = elements[it->second.front()];
        if (!used.plain || !used.box) continue;
        const double x = element.dx + element.x - used.dx, y = element.dy + element.y - used.dy;
        element.box =
            Extent{used.box->x0 + x, used.box->y0 + y, used.box->x1 + x, used.box->y1 + y};
        continue;
      }
      if (!groups(element.name)) continue;
      Extent box;
      bool known = true;
      for (size_t c : element.children) {
        if (not_drawn(elements[c].name)) continue;
        if (!elements[c].box) {
          known = false;
          break;
        }
        box.add(*elements[c].box);
      }
      if (known && !box.empty()) element.box = box;
    }
  }
  // The canvas pixels one application of `f` to element `e` covers: its region, from the
  // element's box or in its user units, held to the canvas; the whole canvas where either is
  // not known.
  auto covered = [&](const Element& e, const Filter& f) {
    if (!e.plain) return canvas_pixels;
    Extent region;
    if (f.user_space) {
      const std::optional<double> x = user_length(f.x), y = user_length(f.y),
                                  w = user_length(f.width), h = user_length(f.height);
      if (!x || !y || !w || !h) return canvas_pixels;
      region = {*x + e.dx, *y + e.dy, *x + e.dx + *w, *y + e.dy + *h};
    } else {
      const std::optional<double> x = fraction(f.x, -0.1), y = fraction(f.y, -0.1),
                                  w = fraction(f.width, 1.2), h = fraction(f.height, 1.2);
      if (!e.box || !x || !y || !w || !h) return canvas_pixels;
      const Extent& b = *e.box;
      const double bw = b.x1 - b.x0, bh = b.y1 - b.y0;
      region = {b.x0 + *x * bw, b.y0 + *y * bh, b.x0 + (*x + *w) * bw, b.y0 + (*y + *h) * bh};
    }
    const Extent pixels{std::max(0.0, region.x0 * scale), std::max(0.0, region.y0 * scale),
                        std::min(canvas_width, region.x1 * scale),
                        std::min(canvas_height, region.y1 * scale)};
    // At least a pixel: the renderer makes its surfaces however little they show.
    return std::max(1.0, pixels.area());
  };
  auto applied = [&](const Filter& f, double pixels) {
    return f.ns * pixels + f.canvas_ns * canvas_pixels;
  };

  // Each element's cost: its filters', its children's, and that of what it refers to, drawn
  // again in its place. Worked out without recursion, so a deep drawing needs no deep stack;
  // a reference that comes back to an element being worked out adds nothing (the renderer draws
  // no such loop).
  std::vector<double> work(elements.size(), 0);
  std::vector<uint8_t> state(elements.size(), 0);  // 0 not seen, 1 being worked out, 2 known
  auto depends = [&](size_t e, auto&& visit) {
    for (size_t c : elements[e].children)
      visit(c);
    for (const std::vector<std::string>* refs : {&elements[e].filters, &elements[e].links}) {
      for (const std::string& ref : *refs) {
        if (filters.contains(ref)) continue;
        if (auto it = ids.find(ref); it != ids.end()) visit(it->second.front());
      }
    }
  };
  std::vector<size_t> stack;
  for (size_t root = 0; root < elements.size(); ++root) {
    if (state[root] != 0) continue;
    stack.push_back(root);
    while (!stack.empty()) {
      const size_t e = stack.back();
      if (state[e] == 0) {
        state[e] = 1;
        depends(e, [&](size_t d) {
          if (state[d] == 0) stack.push_back(d);
        });
        continue;
      }
      stack.pop_back();
      if (state[e] == 2) continue;
      double sum = 0;
      for (const std::string& ref : elements[e].filters) {
        if (auto it = filters.find(ref); it != filters.end()) {
          sum += applied(it->second, covered(elements[e], it->second));
        }
      }
      depends(e, [&](size_t d) {
        if (state[d] == 2) sum += work[d];
      });
      work[e] = sum;
      state[e] = 2;
    }
  }
  for (size_t e = 0; e < elements.size(); ++e) {
    if (elements[e].parent == kNone) cost.ns += work[e];
  }
  // A style sheet's rule may apply to every element.
  for (const std::string& ref : style_refs) {
    double each = 0;
    if (auto f = filters.find(ref); f != filters.end()) {
      each = applied(f->second, canvas_pixels);
    } else if (auto it = ids.find(ref); it != ids.end()) {
      each = work[it->second.front()];
    }
    cost.ns += each * static_cast<double>(elements.size());
  }
  return cost;
}

}  // namespace tovik::picture_internal
