#include "core/pdf/line_layout.hpp"

#include <fmt/format.h>

#include "core/pdf/internal/code_points.hpp"
#include "core/pdf/winansi.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

struct Piece {
  std::string text;
  Rgb colour;
  StandardFont font;
  double width;
};

using Line = std::vector<Piece>;

// The width of each character of a word, in thousandths of the font size, and the byte offset
// just after it.
struct CharacterUnits {
  std::vector<uint32_t> units;
  std::vector<size_t> ends;
};

CharacterUnits character_units(StandardFont font, std::string_view word) {
  CharacterUnits out;
  const size_t total = word.size();
  while (!word.empty()) {
    auto byte = pdf_internal::winansi_byte(pdf_internal::take_code_point(word));
    out.units.push_back(byte ? glyph_width(font, *byte) : 0);
    out.ends.push_back(total - word.size());
  }
  return out;
}

class LineBreaker {
 public:
  LineBreaker(double available, double size) : available_(available), size_(size) {}

  void new_line() {
    lines_.emplace_back();
    running_ = 0;
  }

  void add_word(std::string_view word, const LayoutRun& run) {
    const double bare = width(run.font, trim_white_space_end(word));
    if (running_ > 0 && running_ + bare > available_) new_line();

    double full = width(run.font, word);
    if (full > available_) {
      // Cut the word into beginnings that each fill a line. Widths only grow as characters are
      // added, so the longest beginning that fits ends where the running sum first goes over.
      const auto chars = character_units(run.font, word);
      const size_t count = chars.units.size();
      uint64_t rest_units = 0;
      for (uint32_t u : chars.units)
        rest_units += u;
      size_t first = 0;
      size_t offset = 0;
      while (full > available_ && count - first >= 2) {
        size_t keep = first + 1;
        uint64_t sum = chars.units[first];
        while (keep < count && units_to_points(sum + chars.units[keep], size_) <= available_) {
          sum += chars.units[keep];
          ++keep;
        }
        const size_t end = chars.ends[keep - 1];
        add_piece(word.substr(offset, end - offset), run, units_to_points(sum, size_));
        new_line();
        first = keep;
        offset = end;
        rest_units -= sum;
        full = units_to_points(rest_units, size_);
      }
      word.remove_prefix(offset);
    }
    add_piece(word, run, full);
  }

  std::vector<Line>& lines() { return lines_; }

 private:
  double width(StandardFont font, std::string_view text) const {
    return text_width(font, winansi_bytes(text), size_);
  }

  void add_piece(std::string_view text, const LayoutRun& run, double piece_width) {
    lines_.back().push_back(Piece{std::string(text), run.colour, run.font, piece_width});
    running_ += piece_width;
  }

  double available_;
  double size_;
  std::vector<Line> lines_{1};
  double running_ = 0;
};

// Neighbouring pieces of the same font and colour, joined.
std::vector<Piece> groups_of(Line& line) {
  std::vector<Piece> groups;
  for (auto& piece : line) {
    if (!groups.empty() && groups.back().font == piece.font &&
        groups.back().colour == piece.colour) {
      groups.back().text += piece.text;
    } else {
      groups.push_back(std::move(piece));
    }
  }
  if (!groups.empty()) {
    auto& last = groups.back().text;
    last.resize(trim_white_space_end(last).size());
  }
  return groups;
}

}  // namespace

void PageState::new_page() {
  finished.push_back(std::move(contents));
  contents.clear();
  y = page_height - margin;
}

bool PageState::full_for(double height) const {
  return margin > y - height && y < page_height - margin;
}

void layout_pdf_text(PageState& page, std::span<const LayoutRun> runs, double size, double indent,
                     double line_spacing, std::optional<std::string_view> marker) {
  const double available = page.page_width - 2 * page.margin - indent;
  const double line_height = size * line_spacing;

  LineBreaker breaker(available, size);
  for (const auto& run : runs) {
    std::string_view text = run.text;
    for (bool first = true;; first = false) {
      const size_t feed = text.find('\n');
      std::string_view piece = text.substr(0, feed);
      if (!first) breaker.new_line();
      while (!piece.empty()) {
        const size_t space = piece.find(' ');
        const size_t end = space == std::string_view::npos ? piece.size() : space + 1;
        breaker.add_word(piece.substr(0, end), run);
        piece.remove_prefix(end);
      }
      if (feed == std::string_view::npos) break;
      text.remove_prefix(feed + 1);
    }
  }

  bool first_line = true;
  for (auto& line : breaker.lines()) {
    if (page.full_for(line_height)) page.new_page();
    page.y -= line_height;
    const double x = page.margin + indent;
    if (first_line && marker) {
      page.contents += fmt::format("BT /F1 {:.2f} Tf 0.2 0.2 0.25 rg {:.2f} {:.2f} Td ({}) Tj ET\n",
                                   size, x - 16, page.y, pdf_literal(*marker));
    }
    first_line = false;

    const auto groups = groups_of(line);
    bool has_text = false;
    for (const auto& group : groups)
      has_text = has_text || !is_blank(group.text);
    if (!has_text) continue;

    page.contents += fmt::format("BT {:.2f} {:.2f} Td ", x, page.y);
    for (const auto& group : groups) {
      page.contents += fmt::format("/{} {:.2f} Tf {:.3f} {:.3f} {:.3f} rg ({}) Tj ",
                                   font_resource_name(group.font), size, group.colour.red,
                                   group.colour.green, group.colour.blue, pdf_literal(group.text));
    }
    page.contents += "ET\n";
  }
}

}  // namespace tovik
