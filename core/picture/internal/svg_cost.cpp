#include "core/picture/internal/svg_cost.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>
#include <vector>

namespace tovik::picture_internal {

namespace {

// What one filter costs each pixel before its primitives: the source drawn again and its colours
// made linear and back. This and the primitives' costs below are nanoseconds of one core measured
// on the renderer, a drawing of 1000 x 1000 pixels filtered whole.
constexpr double kFilterBaseNs = 170;
// The renderer ends the process on a convolution kernel of more numbers than this.
constexpr double kLargestKernel = 400;

// White space as XML counts it.
bool xml_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view local_name(std::string_view name) {
  const size_t colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The ids `text` refers to with url(#id).
void url_ids(std::string_view text, std::vector<std::string>& out) {
  for (size_t at = text.find("url("); at != std::string_view::npos;
       at = text.find("url(", at + 4)) {
    size_t i = at + 4;
    while (i < text.size() && (xml_blank(text[i]) || text[i] == '"' || text[i] == '\''))
      ++i;
    if (i >= text.size() || text[i] != '#') continue;
    const size_t start = ++i;
    while (i < text.size() && text[i] != ')' && text[i] != '"' && text[i] != '\'' &&
           !xml_blank(text[i]))
      ++i;
    out.emplace_back(text.substr(start, i - start));
  }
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

// What every primitive costs each pixel of the whole canvas, whatever it covers: the renderer
// makes, clears and copies canvas-sized surfaces for each.
constexpr double kPrimitiveCanvasNs = 8;
// A blur's cost each pixel of its region grown by its reach on every side.
constexpr double kBlurNs = 40;

struct Filter {
  double ns = kFilterBaseNs;  // a pixel of its region
  double canvas_ns = 0;       // a pixel of the canvas
  uint32_t blurs = 0;
  double reach = 0;  // the farthest a blur reaches, in pixels
  uint32_t named = 0;
  // The canvas pixels it covers whatever it is applied to, where its own region says.
  std::optional<double> region;

  // One application over `region` canvas pixels of a canvas of `canvas`.
  double cost(double covered, double canvas) const {
    if (region) covered = std::min(covered, *region);
    const double side = std::sqrt(covered) + 2 * reach;
    return ns * covered + canvas_ns * canvas + kBlurNs * blurs * std::min(canvas, side * side);
  }
};

double number(std::string_view text) {
  return two_numbers(text, HUGE_VAL).first;
}

// The pixels an element's filter covers at most when the element's size is written on it: its
// box with the default margins of a tenth on every side (a circle's and an ellipse's boxes from
// their radii), held to the canvas.
double own_region(const SvgTag& tag, double scale, double canvas_pixels) {
  double w = number(tag.get("width")), h = number(tag.get("height"));
  if (tag.name == "circle") w = h = 2 * number(tag.get("r"));
  if (tag.name == "ellipse") {
    w = 2 * number(tag.get("rx"));
    h = 2 * number(tag.get("ry"));
  }
  const double area = 1.2 * std::abs(w) * scale * 1.2 * std::abs(h) * scale;
  return std::isfinite(area) ? std::min(area + 1, canvas_pixels) : canvas_pixels;
}

// A morphology's cost for each pixel of its window, and the window past which it costs no more.
constexpr double kMorphologyNs = 10;
constexpr double kWidestMorphology = 400;

// One primitive's cost per pixel, in nanoseconds; `refusal` is set for one the renderer cannot
// take.
double primitive_ns(const SvgTag& tag, double scale, std::optional<std::string>& refusal) {
  const std::string_view name = tag.name;
  if (name == "feGaussianBlur") return 0;  // weighed by its reach instead
  if (name == "feMorphology") {
    // Each pixel looks at the pixels of its window, about 10 ns each, up to a window of about 20
    // x 20; wider windows were measured to cost no more than that, up to radii of hundreds.
    auto [rx, ry] = two_numbers(tag.get("radius"), 0);
    rx = std::max(0.0, rx) * scale;
    ry = std::max(0.0, ry) * scale;
    return kMorphologyNs * std::min((2 * rx + 1) * (2 * ry + 1), kWidestMorphology);
  }
  if (name == "feConvolveMatrix") {
    auto [ox, oy] = two_numbers(tag.get("order"), 3);
    if (!(ox * oy <= kLargestKernel) ||
        static_cast<double>(count_numbers(tag.get("kernelMatrix"))) > kLargestKernel) {
      refusal = "a convolution kernel of more than 400 numbers";
      return 0;
    }
    return 50 + 20 * std::max(1.0, ox) * std::max(1.0, oy);
  }
  if (name == "feTurbulence") {
    const double octaves = two_numbers(tag.get("numOctaves"), 1).first;
    return 120 * std::max(1.0, octaves);
  }
  if (name == "feDiffuseLighting") return 180;
  if (name == "feSpecularLighting") return 280;
  if (name == "feDropShadow") return 100;
  if (name == "feImage" || name == "feDisplacementMap") return 50;
  // The parts of primitives: their transfer functions, merged inputs and lights.
  if (name.starts_with("feFunc") || name == "feMergeNode" || name.ends_with("Light")) return 0;
  return 25;
}

struct Element {
  size_t parent;
  // The canvas pixels its filters cover: the box its own size attributes give, its filter's
  // margins included, where nothing above it scales or turns it; else the whole canvas.
  double region;
  std::vector<std::string> filters;  // the ids its url() references name, filters or not
  std::vector<std::string> links;    // the ids its href references name
  std::vector<size_t> children;
};

constexpr size_t kNone = SIZE_MAX;
// The renderer loads no more elements than this; past it the drawing fails to parse anyway.
constexpr size_t kMostElements = 1'000'000;

}  // namespace

bool svg_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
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

FilterCost svg_filter_cost(std::string_view doc, double scale, double canvas_pixels) {
  FilterCost cost;
  if (doc.find("filter") == std::string_view::npos) return cost;
  std::map<std::string, Filter, std::less<>> filters;
  std::map<std::string, size_t, std::less<>> ids;
  std::vector<Element> elements;
  std::vector<std::string> style_refs;
  std::vector<size_t> open;
  std::vector<bool> plain_chain;
  Filter* filter = nullptr;
  size_t i = 0;
  while ((i = doc.find('<', i)) != std::string_view::npos) {
    if (doc.substr(i, 4) == "<!--") {
      const size_t end = doc.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    if (doc.substr(i, 2) == "<?" || doc.substr(i, 2) == "<!") {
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
    if (index >= kMostElements) break;
    const size_t parent = open.empty() ? kNone : open.back();
    const std::string_view transform = tag->get("transform");
    const bool moved_only = transform.empty() || transform.starts_with("translate");
    const bool plain = moved_only && (parent == kNone || plain_chain[parent]);
    plain_chain.push_back(plain);
    Element element{
        parent, plain ? own_region(*tag, scale, canvas_pixels) : canvas_pixels, {}, {}, {}};
    if (element.parent != kNone) elements[element.parent].children.push_back(index);
    for (const SvgAttribute& a : tag->attributes) {
      const std::string_view name = local_name(a.name);
      if (name == "id") {
        ids.emplace(std::string(a.value), index);
      } else if (name == "href") {
        if (a.value.starts_with("#")) element.links.emplace_back(a.value.substr(1));
      } else {
        url_ids(a.value, element.filters);
      }
    }
    elements.push_back(std::move(element));
    if (tag->name == "filter") {
      filter = &filters[std::string(tag->get("id"))];
      if (tag->get("filterUnits") == "userSpaceOnUse" && plain) {
        filter->region = own_region(*tag, scale, canvas_pixels);
      }
    } else if (filter && tag->name.starts_with("fe")) {
      filter->ns += primitive_ns(*tag, scale, cost.refusal);
      // A drop shadow is five primitives inside: a blur, an offset, a flood, a composite and a
      // merge.
      filter->canvas_ns += kPrimitiveCanvasNs * (tag->name == "feDropShadow" ? 5 : 1);
      if (tag->name == "feGaussianBlur" || tag->name == "feDropShadow") {
        auto [sx, sy] = two_numbers(tag->get("stdDeviation"), 2);
        ++filter->blurs;
        filter->reach = std::max(filter->reach, 3 * std::max(std::abs(sx), std::abs(sy)) * scale);
      }
      if (!tag->get("result").empty()) ++filter->named;
    }
    if (tag->name == "style" && !tag->empty) {
      const size_t end = doc.find("</", i);
      url_ids(doc.substr(i, end - i), style_refs);
      if (end == std::string_view::npos) break;
      i = end;
    }
    if (!tag->empty) open.push_back(index);
    if (tag->empty && tag->name == "filter") filter = nullptr;
  }
  if (cost.refusal) return cost;
  for (const auto& [id, f] : filters)
    cost.surfaces = std::max(cost.surfaces, f.named + 3);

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
        if (auto it = ids.find(ref); it != ids.end()) visit(it->second);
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
          sum += it->second.cost(elements[e].region, canvas_pixels);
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
      each = f->second.cost(canvas_pixels, canvas_pixels);
    } else if (auto it = ids.find(ref); it != ids.end()) {
      each = work[it->second];
    }
    cost.ns += each * static_cast<double>(elements.size());
  }
  return cost;
}

}  // namespace tovik::picture_internal
