#include "core/pdf/line_layout.hpp"

#include <fmt/format.h>

#include "core/pdf/internal/code_points.hpp"
#include "core/pdf/internal/winansi.hpp"
#include "core/text/white_space.hpp"

namespace tovik {

namespace {

// A stretch of one run's text on the line being filled.
struct Piece {
  std::string_view text;
  Rgb colour;
  StandardFont font;
};

// Neighbouring pieces of the same font and colour, joined, as they are written.
struct Group {
  std::string text;
  Rgb colour;
  StandardFont font;
};

// The width of a character in thousandths of the font size: nothing for those WinAnsi cannot
// show, as they are left out of the text written.
uint32_t take_character_units(StandardFont font, std::string_view& text) {
  const auto byte = pdf_internal::winansi_byte(pdf_internal::take_code_point(text));
  return byte ? glyph_width(font, *byte) : 0;
}

uint64_t text_units_of(StandardFont font, std::string_view text) {
  uint64_t units = 0;
  while (!text.empty())
    units += take_character_units(font, text);
  return units;
}

// Breaks words into lines as they arrive and writes each line to the page once the next one
// starts, so only the line being filled is held.
class LineSetter {
 public:
  LineSetter(PageState& page, double size, double indent, double line_spacing,
             std::optional<std::string_view> marker)
      : page_(page),
        available_(page.page_width - 2 * page.margin - indent),
        size_(size),
        x_(page.margin + indent),
        line_height_(size * line_spacing),
        marker_(marker) {}

  void new_line() {
    write_line();
    line_.clear();
    running_ = 0;
  }

  void finish() { write_line(); }

  void add_word(std::string_view word, const LayoutText& run) {
    const double bare = points(text_units_of(run.font, trim_white_space_end(word)));
    if (running_ > 0 && running_ + bare > available_) new_line();

    // A word wider than a whole line is cut into beginnings that each fill one (at least one
    // character each). Widths only grow as characters are added, so a beginning ends where the
    // running sum would first go over; a word that fits is never cut.
    std::string_view rest = word;
    size_t start = 0;
    uint64_t units = 0;
    while (!rest.empty()) {
      const size_t at = word.size() - rest.size();
      const uint32_t character = take_character_units(run.font, rest);
      if (at > start && points(units + character) > available_) {
        add_piece(word.substr(start, at - start), run, points(units));
        new_line();
        start = at;
        units = 0;
      }
      units += character;
    }
    add_piece(word.substr(start), run, points(units));
  }

 private:
  double points(uint64_t units) const { return units_to_points(units, size_); }

  void add_piece(std::string_view text, const LayoutText& run, double piece_width) {
    if (!line_.empty() && line_.back().font == run.font && line_.back().colour == run.colour &&
        line_.back().text.data() + line_.back().text.size() == text.data()) {
      line_.back().text =
          std::string_view(line_.back().text.data(), line_.back().text.size() + text.size());
    } else {
      line_.push_back(Piece{text, run.colour, run.font});
    }
    running_ += piece_width;
  }

  void write_line() {
    if (page_.full_for(line_height_)) page_.new_page();
    page_.y -= line_height_;
    if (first_line_ && marker_) {
      page_.contents +=
          fmt::format("BT /F1 {:.2f} Tf 0.2 0.2 0.25 rg {:.2f} {:.2f} Td ({}) Tj ET\n", size_,
                      x_ - 16, page_.y, pdf_literal(*marker_));
    }
    first_line_ = false;

    groups_.clear();
    for (const auto& piece : line_) {
      if (!groups_.empty() && groups_.back().font == piece.font &&
          groups_.back().colour == piece.colour) {
        groups_.back().text += piece.text;
      } else {
        groups_.push_back(Group{std::string(piece.text), piece.colour, piece.font});
      }
    }
    if (!groups_.empty()) {
      auto& last = groups_.back().text;
      last.resize(trim_white_space_end(last).size());
    }
    bool has_text = false;
    for (const auto& group : groups_)
      has_text = has_text || !is_blank(group.text);
    if (!has_text) return;

    page_.contents += fmt::format("BT {:.2f} {:.2f} Td ", x_, page_.y);
    for (const auto& group : groups_) {
      page_.contents += fmt::format("/{} {:.2f} Tf {:.3f} {:.3f} {:.3f} rg ({}) Tj ",
                                    font_resource_name(group.font), size_, group.colour.red,
                                    group.colour.green, group.colour.blue, pdf_literal(group.text));
    }
    page_.contents += "ET\n";
  }

  PageState& page_;
  double available_;
  double size_;
  double x_;
  double line_height_;
  std::optional<std::string_view> marker_;
  bool first_line_ = true;
  std::vector<Piece> line_;
  std::vector<Group> groups_;
  double running_ = 0;
};

}  // namespace

void PageState::new_page() {
  if (page_done) {
    page_done(std::move(contents));
  } else {
    finished.push_back(std::move(contents));
  }
  contents.clear();
  y = page_height - margin;
}

bool PageState::full_for(double height) const {
  return margin > y - height && y < page_height - margin;
}

void layout_pdf_text_views(PageState& page, std::span<const LayoutText> runs, double size,
                           double indent, double line_spacing,
                           std::optional<std::string_view> marker) {
  LineSetter setter(page, size, indent, line_spacing, marker);
  for (const auto& run : runs) {
    std::string_view text = run.text;
    for (bool first = true;; first = false) {
      const size_t feed = text.find('\n');
      std::string_view piece = text.substr(0, feed);
      if (!first) setter.new_line();
      while (!piece.empty()) {
        if (page.stop.stop_requested()) return;
        const size_t space = piece.find(' ');
        const size_t end = space == std::string_view::npos ? piece.size() : space + 1;
        setter.add_word(piece.substr(0, end), run);
        piece.remove_prefix(end);
      }
      if (feed == std::string_view::npos) break;
      text.remove_prefix(feed + 1);
    }
  }
  if (page.stop.stop_requested()) return;
  setter.finish();
}

void layout_pdf_text(PageState& page, std::span<const LayoutRun> runs, double size, double indent,
                     double line_spacing, std::optional<std::string_view> marker) {
  std::vector<LayoutText> views;
  views.reserve(runs.size());
  for (const auto& run : runs)
    views.push_back(LayoutText{run.text, run.colour, run.font});
  layout_pdf_text_views(page, views, size, indent, line_spacing, marker);
}

}  // namespace tovik
