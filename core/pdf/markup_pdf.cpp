/*
 * Draws a caller's marks on the pages of a PDF and writes the result as a new document. The marks
 * are grouped by page and checked against the page count before anything is changed. For each
 * marked page, a frame of box and rotation is read, the marks are turned into content-stream
 * operators through that frame, and the operators are added after the page's old contents. Those
 * operators refer to a graphics state and a font by name, so the page's resources must be given
 * both names in the same pass. Writing comes last, so a failure on the way leaves no output.
 */
#include "core/pdf/markup_pdf.hpp"

#include <charconv>
#include <cmath>
#include <exception>
#include <map>
#include <numbers>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/paths.hpp"
#include "core/pdf/internal/page_tree.hpp"
#include "core/pdf/internal/pdf_output.hpp"
#include "core/pdf/internal/qpdf_handles.hpp"
#include "core/pdf/internal/winansi.hpp"
#include "core/pdf/open_pdf.hpp"
#include "core/pdf/page_assembly.hpp"
#include "core/pdf/page_ranges.hpp"

namespace tovik {

namespace {

using pdf_internal::Handle;

struct Spot {
  double x, y;
};

// The displayed page's sides.
double view_width(const PageFrame& f) {
  // A quarter turn swaps the sides: a 612 by 792 box turned by 90 is seen 792 wide and 612 high.
  return (f.rotation == 90 || f.rotation == 270) ? f.height : f.width;
}
double view_height(const PageFrame& f) {
  return (f.rotation == 90 || f.rotation == 270) ? f.width : f.height;
}

// Takes fractions measured right and down on the displayed page and gives a point in the page's
// own coordinates, where y grows upwards. Unturned, (0.1, 0.1) on 612 by 792 gives (61.2, 712.8);
// turned by 90 it gives (61.2, 79.2), because moving right on the display is then moving up in the
// box. A rotation other than 90, 180 or 270 is treated as unturned.
Spot map_point(const PageFrame& f, double fx, double fy) {
  switch (f.rotation) {
    case 90:
      return {f.x0 + fy * f.width, f.y0 + fx * f.height};
    case 180:
      return {f.x0 + (1 - fx) * f.width, f.y0 + fy * f.height};
    case 270:
      return {f.x0 + (1 - fy) * f.width, f.y0 + (1 - fx) * f.height};
    default:
      return {f.x0 + fx * f.width, f.y0 + (1 - fy) * f.height};
  }
}

// Maps two opposite corners and sorts them afterwards, since the flip of y and the rotation change
// which one is the lower left. A mark at (0.1, 0.1) sized 0.5 by 0.05 on an unturned 612 by 792
// page has corners (61.2, 712.8) and (367.2, 673.2), written as 61.20 673.20 306.00 39.60.
std::string rectangle(const PageFrame& f, double x, double y, double w, double h) {
  const Spot a = map_point(f, x, y);
  const Spot b = map_point(f, x + w, y + h);
  return fmt::format("{:.2f} {:.2f} {:.2f} {:.2f} re", std::min(a.x, b.x), std::min(a.y, b.y),
                     std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// Splits at line feeds and drops a carriage return that stands just before one. A feed at the very
// end starts no further line, while an empty line in the middle is kept. The views point into the
// caller's text, which must outlive them.
std::vector<std::string_view> text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    lines.push_back(line);
    if (feed == std::string_view::npos) break;
    text.remove_prefix(feed + 1);
  }
  return lines;
}

// Visitor with one overload for each kind of mark. It keeps a reference to the frame, so it must
// not outlive it.
struct Drawer {
  const PageFrame& f;

  std::string operator()(const Mark::Highlight& m) const {
    const auto c = parse_hex_color(m.color);
    // The name after the q must match the one mark_page puts in the page's resources. The q and Q
    // keep the blending and the colour from reaching the marks that follow.
    return fmt::format("q /TovikHL gs {:.3f} {:.3f} {:.3f} rg {} f Q\n", c[0], c[1], c[2],
                       rectangle(f, m.x, m.y, m.w, m.h));
  }
  std::string operator()(const Mark::Box& m) const {
    const auto c = parse_hex_color(m.color);
    if (m.filled) {
      return fmt::format("q {:.3f} {:.3f} {:.3f} rg {} f Q\n", c[0], c[1], c[2],
                         rectangle(f, m.x, m.y, m.w, m.h));
    }
    // A stroke is centred on its path, so half of the 2 unit line falls outside the marked area.
    return fmt::format("q {:.3f} {:.3f} {:.3f} RG 2 w {} S Q\n", c[0], c[1], c[2],
                       rectangle(f, m.x, m.y, m.w, m.h));
  }
  std::string operator()(const Mark::Ink& m) const {
    if (m.points.size() < 2) return {};
    const auto c = parse_hex_color(m.color);
    // Width 0 would ask for the thinnest line a device can draw, hence the floor of 0.2. Round
    // caps and joins (1 J 1 j) keep the bends of a stroke smooth.
    std::string out = fmt::format("q {:.3f} {:.3f} {:.3f} RG {:.2f} w 1 J 1 j ", c[0], c[1], c[2],
                                  std::max(m.width, 0.2));
    for (size_t i = 0; i < m.points.size(); ++i) {
      const Spot s = map_point(f, m.points[i].x, m.points[i].y);
      fmt::format_to(std::back_inserter(out), "{:.2f} {:.2f} {} ", s.x, s.y, i == 0 ? "m" : "l");
    }
    out += "S Q\n";
    return out;
  }
  std::string operator()(const Mark::Text& m) const {
    const auto c = parse_hex_color(m.color);
    const double vw = view_width(f);
    const double vh = view_height(f);
    // The text size is a fraction of the displayed width: 0.05 on a page 595.28 wide gives 29.76.
    const double fs = m.size * vw;
    // The baseline has to follow the direction in which map_point moves as fx grows: up the box at
    // 90, leftwards at 180 and down at 270. These angles go with its cases and must change
    // together with them.
    double angle = 0;
    if (f.rotation == 90) angle = std::numbers::pi / 2;
    if (f.rotation == 180) angle = std::numbers::pi;
    if (f.rotation == 270) angle = 3 * std::numbers::pi / 2;
    const double cs = std::cos(angle);
    const double sn = std::sin(angle);
    std::string out;
    const auto lines = text_lines(m.text);
    for (size_t i = 0; i < lines.size(); ++i) {
      // A line is 1.25 font sizes high and its baseline lies 0.8 of that below its top, so the
      // first baseline is exactly one font size under the mark's y. Dividing by the displayed
      // height turns the distance back into a fraction.
      const Spot s = map_point(f, m.x, m.y + (static_cast<double>(i) + 0.8) * fs * 1.25 / vh);
      // Tm sets an absolute position, so no line depends on the one before. The fill colour is not
      // restored here; the q and Q that mark_page puts around the whole drawing contain it.
      fmt::format_to(std::back_inserter(out),
                     "BT /TovikF {:.2f} Tf {:.3f} {:.3f} {:.3f} rg {:.4f} {:.4f} {:.4f} {:.4f} "
                     "{:.2f} {:.2f} Tm ({}) Tj ET\n",
                     fs, c[0], c[1], c[2], cs, sn, -sn, cs, s.x, s.y, pdf_literal(lines[i]));
    }
    return out;
  }
};

PageFrame frame_of(qpdf_data q, qpdf_oh page) {
  PageFrame f;
  qpdf_oh box = pdf_internal::inherited_attribute(q, page, "/CropBox");
  // The media box is used only when there is no crop box at all. A crop box that isn't an array of
  // four leaves the default 612 by 792 in place.
  if (box == 0) box = pdf_internal::inherited_attribute(q, page, "/MediaBox");
  if (box != 0) {
    Handle held(q, box);
    if (qpdf_oh_is_array(q, held) && qpdf_oh_get_array_n_items(q, held) == 4) {
      double v[4];
      for (int i = 0; i < 4; ++i) {
        Handle item(q, qpdf_oh_get_array_item(q, held, i));
        // An entry that isn't a number counts as 0.
        v[i] = pdf_internal::number_value(q, item).value_or(0);
      }
      f.x0 = v[0];
      f.y0 = v[1];
      f.width = v[2] - v[0];
      f.height = v[3] - v[1];
    }
  }
  const qpdf_oh rotate = pdf_internal::inherited_attribute(q, page, "/Rotate");
  if (rotate != 0) {
    Handle held(q, rotate);
    f.rotation = combined_rotation(
        rotation_value(pdf_internal::number_value(q, held), qpdf_oh_is_integer(q, held)), 0);
  }
  return f;
}

// A new dictionary holding the entries of `dict`.
qpdf_oh copy_dictionary(qpdf_data q, qpdf_oh dict) {
  // The copy is shallow and its handle belongs to the caller. The keys are gathered before any
  // value is fetched, because the iteration's state lives in the shared qpdf_data.
  const qpdf_oh copy = qpdf_oh_new_dictionary(q);
  std::vector<std::string> keys;
  qpdf_oh_begin_dict_key_iter(q, dict);
  while (qpdf_oh_dict_more_keys(q))
    keys.emplace_back(qpdf_oh_dict_next_key(q));
  for (const auto& key : keys) {
    Handle value(q, qpdf_oh_get_key(q, dict, key.c_str()));
    qpdf_oh_replace_key(q, copy, key.c_str(), value);
  }
  return copy;
}

// Names `object` as `name` in the `category` of `resources`, in a copy of that category.
void add_page_resource(qpdf_data q, qpdf_oh resources, const char* category, const char* name,
                       qpdf_oh object) {
  // The category may still be shared with other pages, as the copied resources hold the same inner
  // objects; changing it in place would change those pages too. A missing category starts as an
  // empty dictionary, and an entry already under the name is replaced.
  Handle entry(q, qpdf_oh_get_key(q, resources, category));
  Handle copy(
      q, qpdf_oh_is_dictionary(q, entry) ? copy_dictionary(q, entry) : qpdf_oh_new_dictionary(q));
  qpdf_oh_replace_key(q, copy, name, object);
  qpdf_oh_replace_key(q, resources, category, copy);
}

qpdf_oh new_stream(qpdf_data q, std::string_view data) {
  const qpdf_oh stream = qpdf_oh_new_stream(q);
  Handle none(q, qpdf_oh_new_null(q));
  qpdf_oh_replace_stream_data(q, stream, reinterpret_cast<const unsigned char*>(data.data()),
                              data.size(), none, none);
  return stream;
}

// Later marks are painted over earlier ones. The contents are replaced before the resources are
// checked, so after a failure the document is half changed and must be dropped, as markup_pdf does
// by returning without writing.
Result<void> mark_page(qpdf_data q, qpdf_oh page, size_t index,
                       const std::vector<const Mark*>& marks, qpdf_oh state, qpdf_oh font) {
  const PageFrame frame = frame_of(q, page);
  std::string drawing = "q\n";
  for (const Mark* mark : marks)
    drawing += mark_operators(*mark, frame);
  drawing += "Q\n";

  if (!qpdf_oh_is_dictionary(q, page)) {
    return fail(error_from_message(fmt::format("Page {} isn't a page dictionary.", index + 1)));
  }
  // The old contents, wrapped so that their graphics state cannot leak into the marks.
  Handle old(q, qpdf_oh_get_key(q, page, "/Contents"));
  // These are bare handles that nothing releases automatically: each one is released in the loop
  // that appends it. Array items that aren't streams are left out and released at once.
  std::vector<qpdf_oh> streams;
  if (qpdf_oh_is_stream(q, old)) {
    streams.push_back(qpdf_oh_new_object(q, old));
  } else if (qpdf_oh_is_array(q, old)) {
    const int n = qpdf_oh_get_array_n_items(q, old);
    for (int i = 0; i < n; ++i) {
      const qpdf_oh item = qpdf_oh_get_array_item(q, old, i);
      if (qpdf_oh_is_stream(q, item)) {
        streams.push_back(item);
      } else {
        qpdf_oh_release(q, item);
      }
    }
  }
  Handle contents(q, qpdf_oh_new_array(q));
  if (!streams.empty()) {
    // The q and Q go into streams of their own because an old stream may also serve other pages
    // and must not be edited.
    Handle open(q, new_stream(q, "q\n"));
    qpdf_oh_append_item(q, contents, open);
    for (qpdf_oh s : streams) {
      qpdf_oh_append_item(q, contents, s);
      qpdf_oh_release(q, s);
    }
    // The leading line feed keeps Q apart from the last operator of old contents that don't end in
    // white space.
    Handle close(q, new_stream(q, "\nQ\n"));
    qpdf_oh_append_item(q, contents, close);
  }
  Handle added(q, new_stream(q, drawing));
  qpdf_oh_append_item(q, contents, added);
  qpdf_oh_replace_key(q, page, "/Contents", contents);

  // Resources: always the page's own copy, so resources shared with other pages stay as they are.
  qpdf_oh found = pdf_internal::inherited_attribute(q, page, "/Resources");
  // A dictionary is copied, whether the page's own or inherited. A reference to something else is
  // an error, while absent resources or a direct value of another type give way to an empty
  // dictionary.
  qpdf_oh resources = 0;
  if (found != 0 && qpdf_oh_is_dictionary(q, found)) {
    resources = copy_dictionary(q, found);
  } else if (found != 0 && qpdf_oh_is_indirect(q, found)) {
    qpdf_oh_release(q, found);
    return fail(error_from_message(
        fmt::format("The resources of page {} aren't a dictionary.", index + 1)));
  } else {
    resources = qpdf_oh_new_dictionary(q);
  }
  if (found != 0) qpdf_oh_release(q, found);
  Handle held(q, resources);
  add_page_resource(q, held, "/ExtGState", "/TovikHL", state);
  add_page_resource(q, held, "/Font", "/TovikF", font);
  qpdf_oh_replace_key(q, page, "/Resources", held);
  return {};
}

}  // namespace

// Works on bytes, not characters, so a letter of two bytes in UTF-8 fills a whole pair.
std::array<double, 3> parse_hex_color(std::string_view text) {
  while (!text.empty() && text.front() == '#')
    text.remove_prefix(1);
  if (text.size() < 6) return {0, 0, 0};
  std::array<double, 3> out{};
  for (size_t i = 0; i < 3; ++i) {
    std::string_view pair = text.substr(2 * i, 2);
    // std::from_chars accepts no plus sign, so one is skipped here: "+f" reads as 15. A lone "+"
    // would leave nothing, which the check for an empty pair below turns into 0.
    if (!pair.empty() && pair.front() == '+') pair.remove_prefix(1);
    unsigned value = 0;
    const auto [end, error] = std::from_chars(pair.data(), pair.data() + pair.size(), value, 16);
    // The number must reach the end of the pair; otherwise "8g" would pass as 8.
    out[i] = (error == std::errc() && end == pair.data() + pair.size() && !pair.empty())
                 ? value / 255.0
                 : 0;
  }
  return out;
}

std::string mark_operators(const Mark& mark, const PageFrame& frame) {
  return std::visit(Drawer{frame}, mark.value);
}

Result<std::filesystem::path> markup_pdf(const std::filesystem::path& source,
                                         std::span<const Mark> marks,
                                         const std::filesystem::path& output) {
  auto pdf = open_pdf(source);
  if (!pdf) return fail(std::move(pdf.error()));
  qpdf_data q = pdf->handle();

  // The ordered map makes the last key the highest page, while each list keeps the caller's order,
  // which is the drawing order. The pointers refer to the caller's span.
  std::map<uint64_t, std::vector<const Mark*>> by_page;
  for (const Mark& mark : marks) {
    by_page[std::visit([](const auto& m) { return m.page; }, mark.value)].push_back(&mark);
  }
  if (!by_page.empty() && by_page.rbegin()->first >= pdf->page_count()) {
    const uint64_t lowest = by_page.lower_bound(pdf->page_count())->first;
    return fail(error_from_message(fmt::format("Page {} doesn't exist.", page_number(lowest))));
  }

  try {
    // Both objects are indirect and made once, so the marked pages refer to the same two instead
    // of holding copies.
    Handle state(q, qpdf_make_indirect_object(
                        q, Handle(q, qpdf_oh_parse(q,
                                                   "<< /Type /ExtGState /ca 0.38 /CA 0.38 "
                                                   "/BM /Multiply >>"))));
    Handle font(q, qpdf_make_indirect_object(
                       q, Handle(q, qpdf_oh_parse(q,
                                                  "<< /Type /Font /Subtype /Type1 /BaseFont "
                                                  "/Helvetica /Encoding /WinAnsiEncoding >>"))));
    for (const auto& [index, page_marks] : by_page) {
      Handle page(q, qpdf_get_page_n(q, index));
      if (auto marked = mark_page(q, page, index, page_marks, state, font); !marked) {
        return fail(std::move(marked).error());
      }
    }
  } catch (const std::exception&) {
    // qpdf's C interface lets the exception of a new object through: a file whose object
    // numbers already reach the largest leaves no number for the drawing. The calls that trap
    // it instead hold it, and qpdf would print it when the document goes.
    if (qpdf_has_error(q)) qpdf_get_error(q);
    return fail(pdf_internal::damaged_pdf(display_name(source)));
  }
  return pdf_internal::write_qpdf(q, output, {.compress = true, .keep_unreferenced = true});
}

}  // namespace tovik
